// The test host's resident memory as synchronisations of a 4,000-app
// catalogue pile up: each round starts a fresh zarnix-testhost against the
// fake GitHub (bench/make_catalog.py's catalogue on the raw-content host),
// calls `startup`, then 80 times `sync_catalog` followed by `installed` and
// `startup` as the front end does, and reads the host's VmRSS after the first
// and after the last synchronisation, and the CPU time it spent. There is no
// peer: the ratio is the memory after 80 rounds to that after one.
//
// Usage (from web/, after cmake --build):
//   node ../bench/testhost_memory_bench.mjs [rounds] [syncs]
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { startFakeGithub } from "../web/e2e/support/fakeGithub.mjs";
import { startTesthost } from "../web/e2e/support/testhost.mjs";

const ROUNDS = Math.max(5, Number(process.argv[2] ?? 5));
const SYNCS = Math.max(2, Number(process.argv[3] ?? 80));
const CATALOG_PATH = "/Kiln-Orchard/palmcat/main/apps/web/data/catalog.json";
const catalogue = execFileSync("python3", [new URL("make_catalog.py", import.meta.url).pathname], {
  maxBuffer: 1 << 28,
}).toString();

// The host is the process whose command line names its own data folder.
function hostPid(dataDir) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const args = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
      if (args.includes("--data-dir") && args.includes(dataDir)) return entry;
    } catch {
      // gone meanwhile
    }
  }
  throw new Error("zarnix-testhost not found");
}
const rssMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;
const cpuMs = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;  // utime + stime in clock ticks
};

async function call(host, command) {
  const answer = await host.call(command);
  if (!answer.ok) throw new Error(`${command}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

const github = await startFakeGithub();
github.setFile("raw.githubusercontent.com", CATALOG_PATH, catalogue);
const rows = { first: [], last: [], cpu: [], wall: [] };
let apps = 0;
for (let round = 0; round < ROUNDS; ++round) {
  const host = await startTesthost({ github });
  try {
    const pid = hostPid(host.dataDir);
    await call(host, "startup");
    const started = performance.now();
    for (let i = 0; i < SYNCS; ++i) {
      apps = (await call(host, "sync_catalog")).apps.length;
      await call(host, "installed");
      await call(host, "startup");
      if (i === 0) rows.first.push(rssMiB(pid));
    }
    rows.wall.push(performance.now() - started);
    rows.last.push(rssMiB(pid));
    rows.cpu.push(cpuMs(pid));
    console.log(`round ${round + 1}: ${apps} apps, RSS ${rows.first.at(-1).toFixed(1)} MiB after 1 sync, ` +
                `${rows.last.at(-1).toFixed(1)} MiB after ${SYNCS}; CPU ${rows.cpu.at(-1).toFixed(0)} ms`);
  } finally {
    await host.stop();
  }
}
await github.close();

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return { min: sorted[0], median: sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2 };
};
const show = (what, values, unit) => {
  const s = stats(values);
  console.log(`${what.padEnd(44)} ${values.length} rounds: min ${s.min.toFixed(1)} ${unit}, median ${s.median.toFixed(1)} ${unit}`);
};
console.log("");
show("testhost RSS after 1 sync", rows.first, "MiB");
show(`testhost RSS after ${SYNCS} syncs`, rows.last, "MiB");
show(`testhost CPU over ${SYNCS} syncs`, rows.cpu, "ms");
show(`wall time of ${SYNCS} syncs`, rows.wall, "ms");
console.log(`ratio testhost_rss_${SYNCS}_syncs/1_sync ${(stats(rows.last).median / stats(rows.first).median).toFixed(2)}`);
