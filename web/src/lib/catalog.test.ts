import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { catalogueInForce } from "../data/catalogueInForce";
import type { CatalogApp, Charts } from "../types";
import { applyChartStats, shapeCatalog } from "./catalog";

const download = { url: "u", name: "n.exe", size: 1, file: true };

function entry(fullName: string, extra: Partial<CatalogApp> = {}): CatalogApp {
  const [owner = "", name = ""] = fullName.split("/");
  return {
    fullName, owner, name, description: "", stars: 10, pushedAt: "2026-01-01T00:00:00Z",
    license: "MIT", topics: [], downloads: { windows: download }, ...extra,
  };
}

const charts = (entries: Charts["entries"]): Charts => ({ entries, checked: 0, next: 0, warning: "" });
const generatedAt = "2026-12-17T10:08:36.998Z";
const before = Date.parse(generatedAt) / 1000 - 60;
const after = Date.parse(generatedAt) / 1000 + 60;

describe("applyChartStats", () => {
  it.each([
    ["a newer entry replaces a plain app's counts", {}, after, 99],
    ["an older entry leaves a plain app alone", {}, before, 10],
    ["an older entry still replaces a manifest app's counts", { manifest: "Extras/a.json" }, before, 99],
    ["an empty manifest text counts as a manifest", { manifest: "" }, before, 99],
  ])("%s", (_name, extra, at, stars) => {
    const [app] = applyChartStats(
      { generatedAt, apps: [entry("Owner/App", extra)] },
      charts({ "owner/app": { stars: 99, pushedAt: "2026-12-20T00:00:00Z", at } }),
    );
    expect(app?.stars).toBe(stars);
    expect(app?.pushedAt).toBe(stars === 99 ? "2026-12-20T00:00:00Z" : "2026-01-01T00:00:00Z");
  });

  it("leaves apps without an entry unchanged", () => {
    const app = entry("a/b");
    expect(applyChartStats({ generatedAt, apps: [app] }, charts({}))[0]).toBe(app);
  });
});

describe("shapeCatalog", () => {
  it("drops apps without a downloadable file for the platform", () => {
    const items = shapeCatalog([
      entry("a/win"),
      entry("a/mac", { downloads: { macos: download } }),
      entry("a/page", { downloads: { windows: { ...download, file: false } } }),
    ]);
    expect(items.map((item) => item.fullName)).toEqual(["a/win"]);
    expect(shapeCatalog([entry("a/mac", { downloads: { macos: download } })], "macos")).toHaveLength(1);
  });

  it.each([
    ["a curated row wins over everything", "microsoft/PowerToys", { title: "T", summary: "S", localCategory: "games" }, "PowerToys", "微软出品的 Windows 效率工具集", ["system"]],
    ["the entry's own title and summary come next", "x/y", { title: "T", summary: "S", localCategory: "games" }, "T", "S", ["games"]],
    ["then the name and description", "x/y", { description: "A git client", topics: ["git"] }, "y", "A git client", ["developer"]],
    ["an unknown local category goes to the classifier", "x/y", { localCategory: "tools", topics: ["game"] }, "y", "", ["games"]],
    ["a manifest entry falls back to its first category", "x/y", { manifest: "Main/y.json", categories: ["reading", "games"] }, "y", "", ["reading"]],
    ["categories without a manifest are ignored", "x/y", { categories: ["reading"], topics: ["chess"] }, "y", "", ["games"]],
  ])("%s", (_name, fullName, extra, title, summary, groups) => {
    const [item] = shapeCatalog([entry(fullName, extra)]);
    expect(item).toMatchObject({ title, summary, groups });
  });

  it("builds a lower-case search text from the shown fields, labels and topics", () => {
    const [item] = shapeCatalog([
      entry("Ex/Tool", { title: "Tool X", summary: "总结", description: "A Git Client", language: "Rust", topics: ["Git"] }),
    ]);
    expect(item?.search).toBe("tool x 总结 ex/tool a git client mit rust 开发工具 git");
  });

  it("keeps catalogue order and every original key", () => {
    const items = shapeCatalog([entry("a/one", { forks: 3 }), entry("a/two")]);
    expect(items.map((item) => item.fullName)).toEqual(["a/one", "a/two"]);
    expect(items[0]?.forks).toBe(3);
  });
});

// Digests of the whole shaped output, taken from a known-good shaping: any
// change of a title, summary, category or search text of any app shows here.
describe("shapeCatalog on whole catalogues", () => {
  const ROOT = join(__dirname, "../../..");
  const appsOf = (text: string): CatalogApp[] => JSON.parse(text).apps;
  const overlay = appsOf(readFileSync(join(ROOT, "data/manifest_catalog.json"), "utf8"));
  const digest = (value: unknown) => createHash("sha256").update(JSON.stringify(value)).digest("hex").slice(0, 16);

  it.each([
    ["the built-in catalogue", () => appsOf(readFileSync(join(ROOT, "data/builtin_catalog.json"), "utf8")), 399, "55fcf195e736aa1b", "4b984d56f20019c7"],
    [
      "a generated one of 4,000 apps",
      () => appsOf(execFileSync("python3", [join(ROOT, "bench/make_catalog.py"), "--count", "4000"], { encoding: "utf8", maxBuffer: 1 << 28 })),
      4150, "a00bf688abb41303", "772df9b4a0091ead",
    ],
  ])("gives the known items for %s", (_name, base, count, groups, whole) => {
    const items = shapeCatalog(catalogueInForce(base(), overlay));
    expect(items).toHaveLength(count);
    expect(digest(items.map((item) => item.groups))).toBe(groups);
    expect(digest(items)).toBe(whole);
  });
});
