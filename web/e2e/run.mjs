// Runs the browser tests one file at a time with Node's test runner. A test
// that skips (or is left as a todo) fails the run: it would pass without
// having checked anything.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const dir = join(here, "tests");
const files = readdirSync(dir)
  .filter((name) => name.endsWith(".test.mjs"))
  .sort()
  .map((name) => join(dir, name));
const scratch = mkdtempSync(join(tmpdir(), "zarnix-e2e-run-"));
const tap = join(scratch, "report.tap");
// The runner's own choice on stdout, and a TAP copy to count from.
const shown = process.stdout.isTTY ? "spec" : "tap";
const reporters = [`--test-reporter=${shown}`, "--test-reporter-destination=stdout", "--test-reporter=tap", `--test-reporter-destination=${tap}`];
const result = spawnSync(process.execPath, ["--test", "--test-concurrency=1", ...reporters, ...files, ...process.argv.slice(2)], {
  stdio: "inherit",
});
let status = result.status ?? 1;
const report = readFileSync(tap, "utf8");
rmSync(scratch, { recursive: true, force: true });
const unrun = [...report.matchAll(/^# (skipped|todo) (\d+)$/gm)].filter((match) => Number(match[2]) > 0);
if (unrun.length > 0) {
  console.error(`browser tests that did not run: ${unrun.map((match) => `${match[2]} ${match[1]}`).join(", ")}`);
  status ||= 1;
}
process.exit(status);
