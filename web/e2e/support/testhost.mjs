// Starts zarnix-testhost with a fresh data folder and a settings file that
// routes the GitHub hosts to the fake server.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { TESTHOST } from "./paths.mjs";

/** `env` adds to the environment of the test host (e.g. where it finds WinGet). */
export async function startTesthost({ github, env = {} } = {}) {
  if (!existsSync(TESTHOST)) {
    throw new Error(`zarnix-testhost is not built (looked for ${TESTHOST}); build it with bash scripts/build`);
  }
  const root = mkdtempSync(join(tmpdir(), "zarnix-e2e-"));
  const dataDir = join(root, "data");
  const downloads = join(root, "downloads");
  const settingsFile = join(root, "settings.json");
  const settings = github ? { hosts: github.hosts(), ca_file: github.caFile, connect_to: github.connectTo() } : {};
  writeFileSync(settingsFile, JSON.stringify(settings));

  const child = spawn(
    TESTHOST,
    ["--listen", "127.0.0.1:0", "--data-dir", dataDir, "--downloads", downloads, "--settings", settingsFile],
    {
      stdio: ["ignore", "pipe", "pipe"],
      // The installed-app scan reads desktop entries from these folders only.
      env: { ...process.env, HOME: root, XDG_DATA_HOME: join(root, "share"), XDG_DATA_DIRS: join(root, "system-share"), ...env },
    },
  );
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const url = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`zarnix-testhost did not start: ${stderr}`)), 15000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = /listening on (http:\/\/\S+\/)/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`zarnix-testhost exited with ${code}: ${stderr}`));
    });
  });

  return {
    url,
    dataDir,
    downloads,
    /** Writes a desktop entry the installed-app scan finds, as an installed program would. */
    install(file, name, version = "") {
      const folder = join(root, "share", "applications");
      mkdirSync(folder, { recursive: true });
      const lines = ["[Desktop Entry]", "Type=Application", `Name=${name}`, "Exec=true"];
      if (version) lines.push(`X-AppImage-Version=${version}`);
      writeFileSync(join(folder, file), `${lines.join("\n")}\n`);
    },
    async call(command, args = {}) {
      const response = await fetch(new URL(`ipc/${command}`, url), {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(args),
      });
      return { ok: response.ok, value: await response.json() };
    },
    async opened() {
      return (await fetch(new URL("opened", url))).json();
    },
    async stop() {
      child.kill("SIGTERM");
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
      rmSync(root, { recursive: true, force: true });
    },
  };
}
