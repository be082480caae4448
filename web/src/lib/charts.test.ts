import { describe, expect, it } from "vitest";
import type { Charts } from "../types";
import { canRefreshNow, chartCoverage, chartStatusText, isChartDue } from "./charts";

const now = 1_800_000_000;
const charts = (over: Partial<Charts>): Charts => ({ entries: {}, checked: 0, next: 0, warning: "", ...over });

describe("due rules", () => {
  it.each([
    ["never refreshed", charts({}), true, true],
    ["next in the future", charts({ next: now + 10, checked: now - 1000 }), false, false],
    ["next passed, checked under 300 s ago", charts({ next: now - 1, checked: now - 299 }), false, true],
    ["exactly 300 s after checked", charts({ next: now - 100, checked: now - 300 }), true, true],
    ["exactly at next", charts({ next: now, checked: now - 400 }), true, true],
  ])("%s", (_name, data, due, manual) => {
    expect(isChartDue(data, now * 1000)).toBe(due);
    expect(canRefreshNow(data, now * 1000)).toBe(manual);
  });
});

describe("chart status line", () => {
  const repos = ["A/one", "b/two", "c/three"];
  const stats = (at: number) => ({ stars: 1, pushedAt: "2026-01-01T00:00:00Z", at });

  it("counts the last update, the covered items and this round's items", () => {
    const data = charts({ checked: now, entries: { "a/one": stats(now), "b/two": stats(now - 500) } });
    expect(chartCoverage(data, repos)).toEqual({ last: now, covered: 2, round: 1, total: 3 });
    expect(chartStatusText(data, repos, false, "")).toMatch(/^上次更新 .+ · 本轮 1 个，已覆盖 2\/3$/);
  });

  it("shows only the time when the round covered every item", () => {
    const data = charts({ checked: now, entries: { "a/one": stats(now), "b/two": stats(now), "c/three": stats(now) } });
    expect(chartStatusText(data, repos, false, "")).toMatch(/^上次更新 \d\d\/\d\d \d\d:\d\d$/);
  });

  it.each([
    ["busy wins", true, "出错", "警告", "正在更新 GitHub 星标…"],
    ["then the error", false, "刷新失败，已保留本地排行", "警告", "刷新失败，已保留本地排行"],
    ["then the warning", false, "", "GitHub 暂时限流，稍后自动重试", "GitHub 暂时限流，稍后自动重试"],
    ["without any entry the catalogue order", false, "", "", "按目录星标排序"],
  ])("%s", (_name, busy, error, warning, text) => {
    expect(chartStatusText(charts({ warning }), repos, busy, error)).toBe(text);
  });
});
