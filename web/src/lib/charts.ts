// When the star charts are due, and what the chart page's status line says.
import type { Charts } from "../types";
import { formatChartTime } from "./format";

/** Automatic refreshes wait for `next` and keep 300 s after the last round. */
export function isChartDue(charts: Pick<Charts, "next" | "checked">, nowMs: number): boolean {
  return nowMs >= Math.max(charts.next, charts.checked + 300) * 1000;
}

/** The manual button only waits for `next`. */
export function canRefreshNow(charts: Pick<Charts, "next">, nowMs: number): boolean {
  return nowMs >= charts.next * 1000;
}

export const CHART_REFRESH_FAILED = "刷新失败，已保留本地排行";

export interface ChartCoverage {
  last: number;
  covered: number;
  round: number;
  total: number;
}

export function chartCoverage(charts: Charts, repos: readonly string[]): ChartCoverage {
  let last = 0;
  let covered = 0;
  let round = 0;
  for (const repo of repos) {
    const at = charts.entries[repo.toLowerCase()]?.at ?? 0;
    if (at > last) last = at;
    if (at > 0) covered++;
    if (at > 0 && at === charts.checked) round++;
  }
  return { last, covered, round, total: repos.length };
}

export function chartStatusText(charts: Charts, repos: readonly string[], busy: boolean, error: string): string {
  if (busy) return "正在更新 GitHub 星标…";
  const coverage = chartCoverage(charts, repos);
  let text = error || charts.warning || (coverage.last > 0 ? `上次更新 ${formatChartTime(coverage.last)}` : "按目录星标排序");
  if (coverage.last > 0 && coverage.round < coverage.total) {
    text += ` · 本轮 ${coverage.round} 个，已覆盖 ${coverage.covered}/${coverage.total}`;
  }
  return text;
}
