// The toolbar's search box over the full catalogue in headless Chromium,
// against a plain page in the same browser: an input whose every keystroke
// filters the same apps by the same rule and rewrites a list of 36 simple
// cards. Per key: from the keydown event to the next frame after the last
// change the key caused in the window's view (settled), and after its last
// change anywhere in the page, below the fold too (done). Each round types the
// queries one key at a time from an empty box, so the first key opens the
// search page.
//
//
// The same rounds also run against a second test host whose catalogue was
// synchronised from a generated one of --apps N entries (default 4000, made by
// bench/make_catalog.py; 0 leaves it out), each with its own plain list over
// the same apps.
//
// Usage (from web/, after cmake --build and npm run build):
//   node ../bench/search_bench.mjs [rounds] [--apps N]
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startSession } from "../web/e2e/support/session.mjs";

const args = process.argv.slice(2);
const appsAt = args.indexOf("--apps");
const LARGE = appsAt >= 0 ? Number(args.splice(appsAt, 2)[1]) : 4000;
const ROUNDS = Math.max(5, Number(args[0] ?? 7));
// Where the program fetches the catalogue it synchronises.
const CATALOG_PATH = "/Kiln-Orchard/palmcat/main/apps/web/data/catalog.json";
// A key is answered within one frame's budget and settled within two.
const ANSWER_BUDGET = 16;
const SETTLE_BUDGET = 33;
const QUERIES = ["music player", "terminal", "note", "视频", "power toys"];
// How long the page must stay still before a key counts as done.
const QUIET_MS = 120;

// Installed in a page before each key; resolves with the key's times, each
// from keydown to the end of a frame: `updated` the frame after the first
// change of the results (the frame after the key when they stay as they
// were), `settled` the frame after the last change in view, `done` the frame
// after the last change anywhere. Whether a change is in view is asked once
// the page is still, of the nodes it touched: asking while the key runs would
// force layouts the page does not do. A node taken out counts when its parent
// is in view.
// `wall` counts the wait for that frame to begin, `busy` only the frame's own
// work (headless Chromium begins frames at 60 Hz, so `wall` holds up to 16.7 ms
// of waiting that no code can remove).
function watchKeyInPage({ quietMs, results }) {
  return new Promise((resolve) => {
    const area = document.querySelector(results);
    let downAt = null;
    let first = null;
    let last = null;
    let timer = null;
    // Notes the end of the next frame on the record of a change.
    const frameAfter = (change) => {
      requestAnimationFrame(() => {
        const begun = performance.now();
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          change.frame = { begun, ended: performance.now() };
        };
        channel.port2.postMessage(0);
      });
    };
    const changes = [];
    const note = (inResults, nodes) => {
      const change = { at: performance.now(), frame: null, nodes };
      frameAfter(change);
      changes.push(change);
      last = change;
      if (inResults && (first === null || first.key)) first = change;
      clearTimeout(timer);
      timer = setTimeout(finish, quietMs);
    };
    const observer = new MutationObserver((records) => {
      if (downAt === null) return;
      const nodes = [];
      for (const record of records) {
        if (record.addedNodes.length > 0) nodes.push(...record.addedNodes);
        if (record.type !== "childList" || record.removedNodes.length > 0) nodes.push(record.target);
      }
      note(area !== null && records.some((record) => area.contains(record.target)), nodes);
    });
    const inView = (node) => {
      const element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
      if (!element || !element.isConnected) return false;
      for (const box of element.getClientRects()) {
        if (box.bottom > 0 && box.top < innerHeight && box.right > 0 && box.left < innerWidth) return true;
      }
      return false;
    };
    const times = (change) => ({
      wall: change.frame.ended - downAt,
      busy: change.at - downAt + (change.frame.ended - change.frame.begun),
    });
    const finish = () => {
      if (!last.frame || !first.frame) {
        timer = setTimeout(finish, 10);
        return;
      }
      observer.disconnect();
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("beforeinput", onKey, true);
      // The key's own record (its echo in the box) stands when nothing in view changed.
      const shown = changes.findLast((change) => change.key || change.nodes.some(inView));
      resolve({ updated: times(first), settled: times(shown.frame ? shown : last), done: times(last) });
    };
    // Text put in without a key (as an input method commits it) starts at
    // its beforeinput event.
    const onKey = (event) => {
      if (downAt !== null) return;
      downAt = event.timeStamp;
      note(false, []);
      first = last;
      first.key = true;
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("beforeinput", onKey, true);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

async function typeQuery(page, text, results) {
  const times = [];
  for (const key of text) {
    const done = page.evaluate(watchKeyInPage, { quietMs: QUIET_MS, results });
    // The page must have installed its watch before the key goes out.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    if (key === " " || /[\x21-\x7e]/.test(key)) await page.keyboard.press(key === " " ? "Space" : key);
    else await page.keyboard.insertText(key);
    times.push(await done);
  }
  return times;
}

// The peer: the same apps, the same token rule, stars order, 36 cards.
function peerPage(apps) {
  const data = JSON.stringify(
    apps.map((app) => ({
      title: app.title || app.name,
      summary: app.summary || app.description || "",
      stars: app.stars,
      search: [app.title, app.summary, app.fullName, app.description, app.license, app.language, ...(app.topics ?? [])]
        .map((v) => v ?? "")
        .join(" ")
        .toLowerCase(),
    })),
  );
  return `<!doctype html><html lang="zh-CN"><head><meta charset="UTF-8"><style>
body{font:15px/1.5 sans-serif;margin:0}input{width:500px;height:40px;margin:20px}
#list{display:grid;grid-template-columns:repeat(3,1fr);gap:12px;padding:20px}
.card{border:1px solid #ccc;border-radius:8px;padding:12px;display:flex;gap:10px}
.card i{width:48px;height:48px;border-radius:10px;background:#3e66cf;flex:none}
.card b,.card span{display:block;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
</style></head><body><input aria-label="search"><h1 id="count"></h1><div id="list"></div><script>
const apps = ${data.replace(/</g, "\\u003c")};
const esc = (t) => t.replace(/[&<>]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;" })[c]);
const input = document.querySelector("input");
input.addEventListener("input", () => {
  const tokens = input.value.trim().toLowerCase().split(/\\s+/);
  const hits = apps.filter((a) => tokens.every((t) => a.search.includes(t))).sort((a, b) => b.stars - a.stars);
  document.getElementById("count").textContent = hits.length;
  document.getElementById("list").innerHTML = hits.slice(0, 36)
    .map((a) => '<div class="card"><i></i><div><b>' + esc(a.title) + "</b><span>" + esc(a.summary) + "</span><span>" + a.stars + "</span></div></div>")
    .join("");
});
</script></body></html>`;
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1] };
}

// A test host with its start page open and the plain list beside it; with
// `catalog`, the host first synchronises that text.
async function openPair(catalog) {
  const session = await startSession();
  if (catalog) {
    session.github.setFile("raw.githubusercontent.com", CATALOG_PATH, catalog);
    const synced = await session.host.call("sync_catalog");
    if (!synced.ok) throw new Error(`the generated catalogue was refused: ${synced.value}`);
  }
  const snapshot = await session.host.call("startup");
  const apps = snapshot.value.catalog.apps;
  const app = await session.newPage();
  await app.goto(session.host.url);
  await app.getByRole("navigation", { name: "主导航" }).waitFor();
  // The monthly icons are fetched once after the start; keys are timed after.
  await app.waitForLoadState("networkidle");
  const box = app.getByRole("textbox", { name: "搜索应用" });
  const peer = await session.newPage();
  await peer.setContent(peerPage(apps));
  const peerBox = peer.getByRole("textbox", { name: "search" });
  return { session, apps, app, box, peer, peerBox };
}

const pairs = [["", await openPair(null)]];
if (LARGE > 0) {
  const script = join(dirname(fileURLToPath(import.meta.url)), "make_catalog.py");
  const text = execFileSync("python3", [script, "--count", String(LARGE)], { encoding: "utf8", maxBuffer: 1 << 28 });
  pairs.push([`${LARGE} apps, `, await openPair(text)]);
}
try {
  const KINDS = ["updated busy", "updated wall", "settled busy", "settled wall", "done busy", "done wall"];
  const value = (t, kind) => t[kind.split(" ")[0]][kind.split(" ")[1]];
  const rows = {};
  const over = {};
  for (let round = 1; round <= ROUNDS; round++) {
    for (const [size, { app, box, peer, peerBox }] of pairs) {
      const line = [];
      for (const [name, page, input, results] of [
        ["search box", app, box, "main.content"],
        ["plain list", peer, peerBox, "#list"],
      ]) {
        const all = [];
        const firsts = [];
        for (const query of QUERIES) {
          await input.fill("");
          if (page === app) await app.getByRole("heading", { name: "精选应用", level: 2 }).waitFor();
          await input.focus();
          const times = await typeQuery(page, query, results);
          firsts.push(times[0]);
          all.push(...times);
        }
        const label = `${size}${name}`;
        const counts = (over[label] ??= { keys: 0, answered: 0, settled: 0, done: 0 });
        counts.keys += all.length;
        counts.answered += all.filter((t) => t.updated.busy >= ANSWER_BUDGET).length;
        counts.settled += all.filter((t) => t.settled.busy >= SETTLE_BUDGET).length;
        counts.done += all.filter((t) => t.done.busy >= SETTLE_BUDGET).length;
        const parts = [];
        for (const kind of KINDS) {
          const s = stats(all.map((t) => value(t, kind)));
          const f = Math.max(...firsts.map((t) => value(t, kind)));
          const row = (rows[`${label}, ${kind}`] ??= { first: [], median: [], max: [] });
          row.first.push(f);
          row.median.push(s.median);
          row.max.push(s.max);
          parts.push(`${kind} first ${f.toFixed(1)} median ${s.median.toFixed(1)} slowest ${s.max.toFixed(1)}`);
        }
        parts.push(`per key answered ${all.map((t) => t.updated.busy.toFixed(0)).join(" ")}`);
        parts.push(`settled ${all.map((t) => t.settled.busy.toFixed(0)).join(" ")}`);
        parts.push(`done ${all.map((t) => t.done.busy.toFixed(0)).join(" ")}`);
        line.push(`${label}: ${parts.join(", ")} ms`);
      }
      console.log(`round ${round}: ${line.join(" | ")}`);
    }
  }
  const show = (what, values) => {
    const s = stats(values);
    console.log(`${what.padEnd(68)} min ${s.min.toFixed(1).padStart(6)} ms  median ${s.median.toFixed(1).padStart(6)} ms`);
  };
  for (const [label, row] of Object.entries(rows)) {
    show(`${label}, slowest first key of a round`, row.first);
    show(`${label}, median key of a round`, row.median);
    show(`${label}, slowest key of a round`, row.max);
  }
  for (const [label, c] of Object.entries(over))
    console.log(
      `${label}: of ${c.keys} keys ${c.answered} answered in ${ANSWER_BUDGET} ms or more (busy), ${c.settled} settled in ${SETTLE_BUDGET} ms or more (in view), ${c.done} done in ${SETTLE_BUDGET} ms or more (anywhere)`,
    );
  for (const [size] of pairs) {
    const tagSize = size ? `_${LARGE}_apps` : "";
    for (const kind of KINDS) {
      const ours = rows[`${size}search box, ${kind}`];
      const theirs = rows[`${size}plain list, ${kind}`];
      const ratio = (part) => (stats(ours[part]).median / stats(theirs[part]).median).toFixed(2);
      const tag = kind.replace(" ", "_") + tagSize;
      console.log(`ratio search_key_median_${tag}/plain_list ${ratio("median")}`);
      console.log(`ratio search_key_slowest_${tag}/plain_list ${ratio("max")}`);
      console.log(`ratio search_first_key_${tag}/plain_list ${ratio("first")}`);
    }
  }
} finally {
  for (const [, { session }] of pairs) await session.close();
}
