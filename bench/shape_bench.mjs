// The page's shaping of the catalogue at start (shapeCatalog with the category
// classifier), on the built-in catalogue and on a generated one of --apps N
// entries (default 4000, made by bench/make_catalog.py), each merged with the
// overlay the way the core hands it to the page. Every round runs in a fresh
// Node process, so each call starts as cold as in a page that has just loaded.
// There is no peer: the ratio is the large catalogue's time to the built-in's.
//
// Usage (from web/, after npm ci):
//   node ../bench/shape_bench.mjs [rounds] [--apps N]
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..");
const WEB = join(ROOT, "web");

async function child([bundle, input]) {
  const { shapeCatalog } = await import(pathToFileURL(bundle).href);
  const apps = JSON.parse(readFileSync(input, "utf8"));
  const begun = performance.now();
  const items = shapeCatalog(apps);
  const ms = performance.now() - begun;
  process.stdout.write(JSON.stringify({ ms, items: items.length }));
}

async function bundleInto(dir) {
  const { rolldown } = await import(pathToFileURL(join(WEB, "node_modules/rolldown/dist/index.mjs")).href);
  const entry = join(dir, "entry.ts");
  writeFileSync(
    entry,
    `export { shapeCatalog } from ${JSON.stringify(join(WEB, "src/lib/catalog.ts"))};\n` +
      `export { catalogueInForce } from ${JSON.stringify(join(WEB, "src/data/catalogueInForce.ts"))};\n`,
  );
  const build = await rolldown({ input: entry, logLevel: "silent" });
  const file = join(dir, "shape.mjs");
  await build.write({ file, format: "esm" });
  await build.close();
  return file;
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)] };
};

async function main(args) {
  const appsAt = args.indexOf("--apps");
  const large = appsAt >= 0 ? Number(args.splice(appsAt, 2)[1]) : 4000;
  const rounds = Math.max(5, Number(args[0] ?? 7));
  const dir = mkdtempSync(join(tmpdir(), "shape-bench-"));
  try {
    const bundle = await bundleInto(dir);
    const { catalogueInForce } = await import(pathToFileURL(bundle).href);
    const appsOf = (text) => JSON.parse(text).apps;
    const overlay = appsOf(readFileSync(join(ROOT, "data/manifest_catalog.json"), "utf8"));
    const builtin = appsOf(readFileSync(join(ROOT, "data/builtin_catalog.json"), "utf8"));
    const generated = appsOf(
      execFileSync("python3", [join(ROOT, "bench/make_catalog.py"), "--count", String(large)], {
        encoding: "utf8",
        maxBuffer: 1 << 30,
      }),
    );
    const sizes = [];
    for (const [name, base] of [["builtin", builtin], [String(large), generated]]) {
      const input = join(dir, `${name}.json`);
      writeFileSync(input, JSON.stringify(catalogueInForce(base, overlay)));
      sizes.push({ name, input, times: [], items: 0 });
    }
    for (let round = 0; round < rounds; round++) {
      for (const size of sizes) {
        const out = execFileSync(process.execPath, [fileURLToPath(import.meta.url), "--child", bundle, size.input], {
          encoding: "utf8",
        });
        const { ms, items } = JSON.parse(out);
        size.times.push(ms);
        size.items = items;
      }
    }
    console.log(`shapeCatalog, cold, ${rounds} rounds, one process each`);
    const figures = sizes.map((size) => stats(size.times));
    sizes.forEach((size, i) => {
      const { min, median } = figures[i];
      console.log(`shape_${size.name} (${size.items} apps)  min ${min.toFixed(2)} ms  median ${median.toFixed(2)} ms`);
    });
    const [small, big] = figures;
    const what = `shape_${large}/shape_${sizes[0].items}`;
    console.log(`apps ${(sizes[1].items / sizes[0].items).toFixed(2)}x, time min ${(big.min / small.min).toFixed(2)}x`);
    console.log(`ratio ${what} ${(big.median / small.median).toFixed(2)}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const args = process.argv.slice(2);
if (args[0] === "--child") await child(args.slice(1));
else await main(args);
