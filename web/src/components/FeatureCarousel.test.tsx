// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Actions } from "../appTypes";
import { featuredApps } from "../data/featured";
import { indexItems, shapeCatalog } from "../lib/catalog";
import type { CatalogApp } from "../types";
import { FeatureCarousel } from "./FeatureCarousel";

const download = { url: "u", name: "a.exe", size: 1, file: true };
const app = (fullName: string, title: string): CatalogApp => ({
  fullName, name: fullName.split("/")[1] ?? "", stars: 5, title, downloads: { windows: download },
});
const [first, second, third] = featuredApps.map((entry) => entry.repo) as [string, string, string];
// Curated titles replace the catalogue's, so the tests read them from the shaped items.
const titleOf = (repo: string) => shapeCatalog([app(repo, "Own title")])[0]!.title;

function setup(apps: CatalogApp[]) {
  const actions = { open: vi.fn() } as unknown as Actions;
  render(<FeatureCarousel index={indexItems(shapeCatalog(apps))} actions={actions} />);
  return actions;
}

const heading = () => screen.getByRole("heading").textContent;

afterEach(cleanup);

describe("feature carousel", () => {
  it("shows only catalogue entries and wraps both ways", () => {
    // The second featured app is missing from the catalogue, so two entries remain.
    const actions = setup([app(third, "Own title"), app(first, "Own title"), app("x/other", "Other")]);
    expect(screen.getByRole("region", { name: "编辑推荐" }).getAttribute("aria-roledescription")).toBe("轮播图");
    expect(heading()).toBe(titleOf(first));
    expect(screen.getAllByRole("button", { name: /^展示 / }).map((dot) => dot.getAttribute("aria-label"))).toEqual([
      `展示 ${titleOf(first)}`,
      `展示 ${titleOf(third)}`,
    ]);
    fireEvent.click(screen.getByRole("button", { name: "上一项推荐" }));
    expect(heading()).toBe(titleOf(third));
    fireEvent.click(screen.getByRole("button", { name: "下一项推荐" }));
    expect(heading()).toBe(titleOf(first));
    fireEvent.click(screen.getByRole("button", { name: `展示 ${titleOf(third)}` }));
    expect(heading()).toBe(titleOf(third));
    fireEvent.click(screen.getByRole("button", { name: /^查看详情/ }));
    expect(actions.open).toHaveBeenCalledWith(expect.objectContaining({ fullName: third }));
  });

  it.each([
    ["one entry has neither dots nor arrows", [app(second, "Second")], 1],
    ["no entry draws nothing", [app("x/other", "Other")], 0],
  ])("%s", (_name, apps, sections) => {
    setup(apps);
    expect(screen.queryAllByRole("region", { name: "编辑推荐" })).toHaveLength(sections);
    expect(screen.queryAllByRole("button", { name: /^展示 |推荐$/ })).toHaveLength(0);
  });
});
