import { describe, expect, it } from "vitest";
import type { Issue, Project } from "../types";
import {
  batches,
  effectiveCategory,
  isMonthlyDue,
  issueCategories,
  missingMonthlyIcons,
  projectsOf,
  shownIssue,
} from "./monthly";

const NOW = 1_800_000_000;
const HOUR = 3600;
const project = (repo: string, category = "Go"): Project => ({ repo, category, summary: "简介。" });
const issue = (number: number, ...projects: Project[]): Issue => ({ number, projects });

describe("monthly due rule", () => {
  it.each([
    ["never refreshed", 0, true],
    ["23 hours ago", NOW - 23 * HOUR, false],
    ["one second short of a day", NOW - 24 * HOUR + 1, false],
    ["exactly a day ago", NOW - 24 * HOUR, true],
    ["in the future (clock turned back)", NOW + HOUR, false],
  ])("checked %s: due %s", (_name, checked, due) => {
    expect(isMonthlyDue({ checked }, NOW * 1000)).toBe(due);
  });
});

describe("missing monthly icons", () => {
  const embedded = new Map([["has/embedded", "/monthly-icons/has__embedded.webp"]]);

  it("walks newest first, skips embedded and fetched ones, lists each once as first written", () => {
    const issues = [
      issue(130, project("New/Tool"), project("Has/Embedded"), project("got/fetched")),
      issue(129, project("new/tool"), project("old/one"), project("OLD/ONE")),
    ];
    expect(missingMonthlyIcons(issues, embedded, { "got/fetched": "UklGRg==" })).toEqual(["New/Tool", "old/one"]);
  });

  it.each([
    [0, []],
    [8, [8]],
    [20, [8, 8, 4]],
    [17, [8, 8, 1]],
  ])("%i names go out in batches of %j", (count, sizes) => {
    const names = Array.from({ length: count }, (_, i) => `o/r${i}`);
    const out = batches(names);
    expect(out.map((batch) => batch.length)).toEqual(sizes);
    expect(out.flat()).toEqual(names);
  });
});

describe("monthly page choices", () => {
  const issues = [
    issue(130, project("a/1", "Go"), project("a/2", "C"), project("a/3", "Go"), project("a/4", "Rust")),
    issue(129, project("b/1", "Python"), project("b/2", "Go")),
  ];

  it.each([
    ["nothing chosen", null, 130],
    ["an older issue", 129, 129],
    ["an issue no longer held", 77, 130],
  ])("%s shows issue %i", (_name, chosen, shown) => {
    expect(shownIssue(issues, chosen)?.number).toBe(shown);
  });

  it("lists the categories in order of first appearance", () => {
    expect(issueCategories(issues[0])).toEqual(["Go", "C", "Rust"]);
    expect(issueCategories(undefined)).toEqual([]);
  });

  it.each([
    ["all", 0, "", ["a/1", "a/2", "a/3", "a/4"]],
    ["a category of the issue", 0, "Go", ["a/1", "a/3"]],
    ["a category the issue lacks counts as all", 0, "Python", ["a/1", "a/2", "a/3", "a/4"]],
    ["the same category in another issue", 1, "Go", ["b/2"]],
  ])("%s", (_name, at, chosen, repos) => {
    const shown = issues[at];
    const category = effectiveCategory(shown, chosen);
    expect(projectsOf(shown, category).map((p) => p.repo)).toEqual(repos);
  });
});
