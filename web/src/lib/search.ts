// Search over display items and monthly projects.
import { monthlyDescriptions } from "../data/monthlyDescriptions";
import type { Issue, Project } from "../types";
import type { DisplayItem } from "./catalog";

export type SortMode = "stars" | "recent" | "name";

export function queryTokens(query: string): string[] {
  // An empty query is one empty token, which every text contains.
  return query.trim().toLowerCase().split(/\s+/);
}

const collator = new Intl.Collator("zh-CN");

export function relevance(item: DisplayItem, query: string): number {
  const same = (text: string | undefined) => text !== undefined && text.toLowerCase() === query;
  if (same(item.name) || same(item.title) || same(item.fullName)) return 3;
  if (item.title.toLowerCase().startsWith(query)) return 2;
  if (item.fullName.toLowerCase().includes(query)) return 1;
  return 0;
}

export function searchApps(items: readonly DisplayItem[], query: string, sort: SortMode = "stars"): DisplayItem[] {
  const tokens = queryTokens(query);
  const hits = items.filter((item) => tokens.every((token) => item.search.includes(token)));
  const q = query.trim().toLowerCase();
  switch (sort) {
    case "name":
      return hits.sort((a, b) => collator.compare(a.title, b.title));
    case "recent":
      return hits.sort((a, b) => {
        const x = a.pushedAt ?? "";
        const y = b.pushedAt ?? "";
        return x === y ? 0 : x < y ? 1 : -1;
      });
    case "stars":
      if (!q) return hits.sort((a, b) => b.stars - a.stars);
      return hits
        .map((item) => ({ item, score: relevance(item, q) }))
        .sort((a, b) => b.score - a.score || b.item.stars - a.item.stars)
        .map(({ item }) => item);
  }
}

export interface MonthlyProject extends Project {
  number: number;
  item: DisplayItem | undefined;
  description: string;
}

export interface MonthlyIssue {
  number: number;
  projects: MonthlyProject[];
}

export function enrichMonthly(issues: readonly Issue[], items: readonly DisplayItem[]): MonthlyIssue[] {
  const byRepo = new Map(items.map((item) => [item.fullName.toLowerCase(), item]));
  return issues.map((issue) => ({
    number: issue.number,
    projects: issue.projects.map((project) => {
      const key = project.repo.toLowerCase();
      return {
        ...project,
        number: issue.number,
        item: byRepo.get(key),
        description: monthlyDescriptions[key] ?? project.summary,
      };
    }),
  }));
}

// Each project's lower-case search text, made once per enriched project
// rather than on every key in the search box.
const haystacks = new WeakMap<MonthlyProject, { repo: string; text: string }>();

function haystackOf(project: MonthlyProject): { repo: string; text: string } {
  let held = haystacks.get(project);
  if (!held) {
    const repo = project.repo.toLowerCase();
    const text = [repo, project.category, project.summary, project.description, "HelloGitHub 第", project.number, "期"]
      .join(" ")
      .toLowerCase();
    held = { repo, text };
    haystacks.set(project, held);
  }
  return held;
}

export function searchMonthly(
  issues: readonly MonthlyIssue[],
  query: string,
  appHits: readonly DisplayItem[],
): MonthlyProject[] {
  const skip = new Set(appHits.map((item) => item.fullName.toLowerCase()));
  const tokens = queryTokens(query);
  const matches: MonthlyProject[] = [];
  for (const issue of issues) {
    for (const project of issue.projects) {
      const { repo, text } = haystackOf(project);
      if (skip.has(repo)) continue;
      if (!tokens.every((token) => text.includes(token))) continue;
      skip.add(repo);
      matches.push(project);
    }
  }
  return matches;
}
