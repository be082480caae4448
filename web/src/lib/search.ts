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

/** Whether every text holding all of `next` also holds all of `last`: then the matches of `next` are among those of `last`. */
export function narrows(last: readonly string[], next: readonly string[]): boolean {
  return last.every((old) => next.some((token) => token.includes(old)));
}

/**
 * Finds the items whose text holds every token, in the items' order. It
 * keeps its last answer: a search text that only narrows the last one (one
 * more letter, one more word) looks through those matches alone, which is
 * what typing into the search box does on almost every key.
 */
export class Matcher<T> {
  private last: { items: readonly T[]; tokens: readonly string[]; hits: readonly T[] } | null = null;

  constructor(private readonly textOf: (item: T) => string) {}

  match(items: readonly T[], tokens: readonly string[]): readonly T[] {
    const last = this.last;
    const from = last && last.items === items && narrows(last.tokens, tokens) ? last.hits : items;
    const hits = from.filter((item) => {
      const text = this.textOf(item);
      return tokens.every((token) => text.includes(token));
    });
    this.last = { items, tokens, hits };
    return hits;
  }
}

/** `make`, run once per object and remembered while the object lives. */
function onceEach<K extends object, V>(make: (key: K) => V): (key: K) => V {
  const held = new WeakMap<K, V>();
  return (key) => {
    let value = held.get(key);
    if (value === undefined) {
      value = make(key);
      held.set(key, value);
    }
    return value;
  };
}

// The lower-case names `relevance` compares, made once per item.
const namesOf = onceEach((item: DisplayItem) => ({
  name: item.name?.toLowerCase(),
  title: item.title.toLowerCase(),
  fullName: item.fullName.toLowerCase(),
}));

export function relevance(item: DisplayItem, query: string): number {
  const names = namesOf(item);
  if (names.name === query || names.title === query || names.fullName === query) return 3;
  if (names.title.startsWith(query)) return 2;
  if (names.fullName.includes(query)) return 1;
  return 0;
}

export const appMatcher = (): Matcher<DisplayItem> => new Matcher((item) => item.search);

/** `matcher`, when given, remembers the matches between calls (see Matcher). */
export function searchApps(
  items: readonly DisplayItem[],
  query: string,
  sort: SortMode = "stars",
  matcher?: Matcher<DisplayItem>,
): DisplayItem[] {
  const tokens = queryTokens(query);
  // A copy: the sorts below work in place, and the matcher keeps its own.
  const hits = [...(matcher ?? appMatcher()).match(items, tokens)];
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
const haystackOf = onceEach((project: MonthlyProject): { repo: string; text: string } => {
  const repo = project.repo.toLowerCase();
  const text = [repo, project.category, project.summary, project.description, "HelloGitHub 第", project.number, "期"]
    .join(" ")
    .toLowerCase();
  return { repo, text };
});

// Every project of the held issues in one list, newest issue first.
const projectsOf = onceEach((issues: readonly MonthlyIssue[]) => issues.flatMap((issue) => issue.projects));

export const monthlyMatcher = (): Matcher<MonthlyProject> => new Matcher((project) => haystackOf(project).text);

/** `matcher`, when given, remembers the matches between calls (see Matcher). */
export function searchMonthly(
  issues: readonly MonthlyIssue[],
  query: string,
  appHits: readonly DisplayItem[],
  matcher: Matcher<MonthlyProject> = monthlyMatcher(),
): MonthlyProject[] {
  const skip = new Set(appHits.map((item) => item.fullName.toLowerCase()));
  const matches: MonthlyProject[] = [];
  for (const project of matcher.match(projectsOf(issues), queryTokens(query))) {
    const { repo } = haystackOf(project);
    if (skip.has(repo)) continue;
    skip.add(repo);
    matches.push(project);
  }
  return matches;
}
