import { afterEach, describe, expect, it, vi } from "vitest";
import { failureText, invokeDesktop, OUTSIDE_SHELL, subscribeTransfers, type DesktopBridge } from "./bridge";

function install(bridge: DesktopBridge | undefined) {
  vi.stubGlobal("window", bridge ? { __ZARNIX__: bridge } : {});
}

afterEach(() => vi.unstubAllGlobals());

describe("command bridge", () => {
  it("fails every call outside the desktop shell with its own text", async () => {
    install(undefined);
    const reason = await invokeDesktop("startup").catch((error: unknown) => error);
    expect(failureText(reason)).toBe(`Error: ${OUTSIDE_SHELL}`);
    await expect(subscribeTransfers(() => {})).rejects.toThrow(OUTSIDE_SHELL);
  });

  it("forwards the command and its arguments, an empty object when there are none", async () => {
    const invoke = vi.fn(async () => ["a/b"]);
    install({ invoke, listen: vi.fn() });
    await invokeDesktop("startup");
    await expect(invokeDesktop("favorite", { repo: "a/b", saved: true })).resolves.toEqual(["a/b"]);
    expect(invoke.mock.calls).toEqual([
      ["startup", {}],
      ["favorite", { repo: "a/b", saved: true }],
    ]);
  });

  it("passes the core's failure text on unchanged", async () => {
    install({ invoke: async () => Promise.reject("目录中没有该项目"), listen: vi.fn() });
    const reason = await invokeDesktop("favorite", { repo: "x/y", saved: true }).catch((error: unknown) => error);
    expect(failureText(reason)).toBe("目录中没有该项目");
  });

  it("delivers transfer events and hands back the unsubscribe function", async () => {
    const stop = vi.fn();
    let deliver: (payload: unknown) => void = () => {};
    install({
      invoke: vi.fn(),
      listen: async (event, callback) => {
        expect(event).toBe("transfer");
        deliver = callback;
        return stop;
      },
    });
    const seen: number[] = [];
    const unlisten = await subscribeTransfers((transfer) => seen.push(transfer.id));
    deliver({ id: 7 });
    unlisten();
    expect(seen).toEqual([7]);
    expect(stop).toHaveBeenCalledOnce();
  });
});

// The command registry turns misspelt names and keys into compile errors. The
// type checker runs on calls written against it, right and wrong; each wrong
// one must be refused on its own line and the right ones must pass.
describe("command types", () => {
  const calls: [call: string, refused: boolean][] = [
    ['invokeDesktop("startup");', false],
    ['invokeDesktop("favorite", { repo: "a/b", saved: true });', false],
    ['invokeDesktop("open_monthly", { number: 3, repo: null });', false],
    ['invokeDesktop("Startup");', true], // unknown command
    ['invokeDesktop("favorite", { repo: "a/b", savd: true });', true], // misspelt key
    ['invokeDesktop("favorite", { repo: "a/b" });', true], // missing key
    ['invokeDesktop("release");', true], // missing argument object
    ['invokeDesktop("refresh_charts", { manual: "yes" });', true], // wrong kind
    ['invokeDesktop("startup", { extra: 1 });', true], // a command that takes none
    ['const tag: number = await invokeDesktop("release", { repo: "a/b" }).then((r) => r.tag);', true], // answer type
  ];

  it("refuses each wrong call where it stands", async () => {
    const { spawnSync } = await import("node:child_process");
    const { mkdtempSync, rmSync, writeFileSync } = await import("node:fs");
    const { tmpdir } = await import("node:os");
    const { join, resolve } = await import("node:path");
    const web = resolve(__dirname, "..");
    const dir = mkdtempSync(join(tmpdir(), "zarnix-bridge-types-"));
    try {
      const header = `import { invokeDesktop } from ${JSON.stringify(join(web, "src", "bridge"))};`;
      writeFileSync(join(dir, "calls.ts"), [header, ...calls.map(([call]) => call), "export {};"].join("\n"));
      writeFileSync(
        join(dir, "tsconfig.json"),
        JSON.stringify({
          extends: join(web, "tsconfig.json"),
          compilerOptions: { types: [] },
          files: ["calls.ts"],
          include: [],
        }),
      );
      const run = spawnSync(join(web, "node_modules", ".bin", "tsc"), ["-p", dir, "--pretty", "false"], {
        encoding: "utf8",
      });
      expect(run.error).toBeUndefined();
      const found = [...run.stdout.matchAll(/calls\.ts\((\d+),\d+\): error TS\d+/g)].map(([, line]) => Number(line));
      const wanted = calls.flatMap(([, refused], index) => (refused ? [index + 2] : []));
      expect(found, run.stdout + run.stderr).toEqual(wanted);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 60_000);
});

describe("boundary", () => {
  it("leaves the shell's global to this module alone", async () => {
    const { readdirSync, readFileSync } = await import("node:fs");
    const { join } = await import("node:path");
    const offenders: string[] = [];
    const walk = (dir: string) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const path = join(dir, entry.name);
        if (entry.isDirectory()) walk(path);
        else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && entry.name !== "bridge.ts") {
          if (readFileSync(path, "utf8").includes("__ZARNIX__")) offenders.push(path);
        }
      }
    };
    walk(__dirname);
    expect(offenders).toEqual([]);
  });
});
