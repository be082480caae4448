import { describe, expect, it } from "vitest";
import type { CatalogApp, Issue } from "../types";
import { shapeCatalog } from "./catalog";
import { appMatcher, enrichMonthly, monthlyMatcher, narrows, queryTokens, searchApps, searchMonthly } from "./search";

const download = { url: "u", name: "n.exe", size: 1, file: true };
const app = (fullName: string, stars: number, extra: Partial<CatalogApp> = {}): CatalogApp => ({
  fullName, name: fullName.split("/")[1] ?? "", description: "", stars, pushedAt: "2026-01-01T00:00:00Z",
  topics: [], downloads: { windows: download }, ...extra,
});

const items = shapeCatalog([
  app("a/power-toys", 5, { title: "Power Toys", pushedAt: "2026-03-01T00:00:00Z" }),
  app("b/toybox", 50, { description: "power user toys", pushedAt: "2026-05-01T00:00:00Z" }),
  app("c/editor", 500, { title: "编辑器", description: "power editor", pushedAt: "2026-04-01T00:00:00Z" }),
  app("d/arkade", 40, { title: "阿卡", pushedAt: "2026-04-01T00:00:00Z" }),
]);
const names = (list: { fullName: string }[]) => list.map((item) => item.fullName);
// Typing forward, deleting and starting over: what the matchers remember
// must never change an answer.
const TYPED = ["p", "po", "pow", "power", "power ", "power t", "power to", "power", "po", "", "第 12", "第 127", "第 127 期", "e", "ed"];

describe("searchApps", () => {
  it.each([
    ["", ["c/editor", "b/toybox", "d/arkade", "a/power-toys"]],
    ["  ", ["c/editor", "b/toybox", "d/arkade", "a/power-toys"]],
    ["power toys", ["a/power-toys", "b/toybox"]],
    ["POWER", ["a/power-toys", "c/editor", "b/toybox"]],
    ["toybox", ["b/toybox"]],
    ["nothing-like-this", []],
  ])("query %j finds %j by relevance, then stars", (query, expected) => {
    expect(names(searchApps(items, query))).toEqual(expected);
  });

  it("puts an exact name first even against more stars", () => {
    const list = shapeCatalog([app("x/big", 900, { description: "editor" }), app("y/editor", 1)]);
    expect(names(searchApps(list, "Editor"))).toEqual(["y/editor", "x/big"]);
  });

  it("ranks a title prefix above a name fragment", () => {
    const list = shapeCatalog([app("x/has-pow", 900, { title: "Other" }), app("y/z", 1, { title: "Powerful" })]);
    expect(names(searchApps(list, "pow"))).toEqual(["y/z", "x/has-pow"]);
  });

  it("sorts by the newest push, equal times keeping catalogue order", () => {
    expect(names(searchApps(items, "", "recent"))).toEqual(["b/toybox", "c/editor", "d/arkade", "a/power-toys"]);
  });

  it("sorts titles in Chinese collation order", () => {
    // Han titles first, in pinyin order (阿 a before 编 bian), then Latin ignoring case
    expect(searchApps(items, "", "name").map((item) => item.title)).toEqual(["阿卡", "编辑器", "Power Toys", "toybox"]);
  });
});

describe("monthly search", () => {
  const issues: Issue[] = [
    { number: 128, projects: [
      { repo: "Subframe7536/Maple-Font", category: "其它", summary: "圆角字体。" },
      { repo: "b/toybox", category: "Go", summary: "玩具。" },
    ] },
    { number: 127, projects: [
      { repo: "subframe7536/maple-font", category: "其它", summary: "旧的字体介绍。" },
      { repo: "e/astro", category: "Rust", summary: "终端里看星星。" },
    ] },
  ];
  const enriched = enrichMonthly(issues, items);

  it("attaches the issue number, the catalogue item and the curated description", () => {
    const [first, second] = enriched[0]?.projects ?? [];
    expect(first).toMatchObject({ number: 128, item: undefined, description: "支持中文和编程连字的圆角等宽字体" });
    expect(second?.item?.fullName).toBe("b/toybox");
    expect(second?.description).toBe("玩具。");
  });

  it.each([
    ["等宽", ["Subframe7536/Maple-Font@128"]],
    ["第 127 期", ["subframe7536/maple-font@127", "e/astro@127"]],
    ["hellogithub", ["Subframe7536/Maple-Font@128", "b/toybox@128", "e/astro@127"]],
    ["rust 星星", ["e/astro@127"]],
  ])("query %j lists each repository once, from its newest issue", (query, expected) => {
    const found = searchMonthly(enriched, query, []);
    expect(found.map((p) => `${p.repo}@${p.number}`)).toEqual(expected);
  });

  it("gives the monthly projects a fresh search gives, an older issue's copy included", () => {
    const matcher = monthlyMatcher();
    for (const query of TYPED) {
      const key = (found: { repo: string; number: number }[]) => found.map((p) => `${p.repo}@${p.number}`);
      expect(key(searchMonthly(enriched, query, [], matcher))).toEqual(key(searchMonthly(enriched, query, [])));
    }
  });

  it("skips repositories that the app hits already show", () => {
    const hits = searchApps(items, "toybox");
    expect(searchMonthly(enriched, "toybox", hits)).toEqual([]);
    expect(searchMonthly(enriched, "toybox", [])).toHaveLength(1);
  });
});

describe("narrowing a search key by key", () => {
  it.each([
    ["", "p", true],
    ["p", "po", true],
    ["po", "p", false],
    ["power", "power toys", true],
    ["power toys", "toys power", true],
    ["power toys", "power", false],
    ["ab", "xaby", true],
    ["ab", "a b", false],
  ])("%j then %j: %s", (last, next, expected) => {
    expect(narrows(queryTokens(last), queryTokens(next))).toBe(expected);
  });

  it("gives the apps a fresh search gives, in the same order, for every sort", () => {
    for (const sort of ["stars", "recent", "name"] as const) {
      const matcher = appMatcher();
      for (const query of TYPED) expect(names(searchApps(items, query, sort, matcher))).toEqual(names(searchApps(items, query, sort)));
    }
  });

  it("starts over on another list", () => {
    const matcher = appMatcher();
    expect(names(searchApps(items.slice(0, 1), "po", "stars", matcher))).toEqual(["a/power-toys"]);
    expect(names(searchApps(items, "pow", "stars", matcher))).toEqual(["a/power-toys", "c/editor", "b/toybox"]);
  });
});
