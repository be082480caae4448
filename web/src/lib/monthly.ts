// The monthly picks: when to refresh, which icons to ask the core for, and
// what the monthly page shows.
import type { Issue, Monthly } from "../types";

export const MONTHLY_CHECK_MS = 3_600_000;
export const MONTHLY_DUE_MS = 86_400_000;
export const MONTHLY_ICON_BATCH = 8;

export const MONTHLY_REFRESH_FAILED = "更新失败，正在显示本地月刊";

/** The core refreshes on every call; the front end keeps to once a day. */
export function isMonthlyDue(monthly: Pick<Monthly, "checked">, nowMs: number): boolean {
  return nowMs >= monthly.checked * 1000 + MONTHLY_DUE_MS;
}

/**
 * Repositories that neither an embedded file nor an earlier answer covers,
 * newest issue first, each once (letter case ignored) as first written.
 */
export function missingMonthlyIcons(
  issues: readonly Pick<Issue, "projects">[],
  embedded: ReadonlyMap<string, string>,
  fetched: Readonly<Record<string, string>>,
): string[] {
  const seen = new Set<string>();
  const missing: string[] = [];
  for (const issue of issues) {
    for (const { repo } of issue.projects) {
      const key = repo.toLowerCase();
      if (seen.has(key)) continue;
      seen.add(key);
      if (!embedded.has(key) && !(key in fetched)) missing.push(repo);
    }
  }
  return missing;
}

export function batches<T>(list: readonly T[], size = MONTHLY_ICON_BATCH): T[][] {
  const out: T[][] = [];
  for (let start = 0; start < list.length; start += size) out.push(list.slice(start, start + size));
  return out;
}

/** The chosen issue when it is held, else the newest. */
export function shownIssue<T extends { number: number }>(issues: readonly T[], chosen: number | null): T | undefined {
  return issues.find((issue) => issue.number === chosen) ?? issues[0];
}

/** Distinct categories in order of first appearance. */
export function issueCategories(issue: Pick<Issue, "projects"> | undefined): string[] {
  return [...new Set(issue?.projects.map((project) => project.category) ?? [])];
}

/** The chosen category counts only when the issue has it; otherwise all. */
export function effectiveCategory(issue: Pick<Issue, "projects"> | undefined, chosen: string): string {
  return chosen && issueCategories(issue).includes(chosen) ? chosen : "";
}

export function projectsOf<P extends { category: string }>(issue: { projects: readonly P[] } | undefined, category: string): P[] {
  if (!issue) return [];
  return category ? issue.projects.filter((project) => project.category === category) : [...issue.projects];
}
