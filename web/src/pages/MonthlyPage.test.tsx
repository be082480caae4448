// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Actions } from "../appTypes";
import type { MonthlyStore } from "../hooks/useMonthly";
import type { DisplayItem } from "../lib/catalog";
import { enrichMonthly } from "../lib/search";
import type { Issue } from "../types";
import { MonthlyPage } from "./MonthlyPage";

const alpha = { fullName: "a/alpha", title: "Alpha 阿尔法", groups: [], search: "" } as unknown as DisplayItem;
const issues: Issue[] = [
  {
    number: 130,
    projects: [
      { repo: "a/alpha", category: "Go", summary: "目录里的应用。" },
      { repo: "x/lib", category: "C", summary: "一个库。" },
      { repo: "y/tool", category: "Go", summary: "一个工具。" },
    ],
  },
  { number: 129, projects: [{ repo: "z/old", category: "Python", summary: "旧的。" }] },
];

function setup(over: Partial<MonthlyStore> = {}) {
  const monthly: MonthlyStore = {
    issues: enrichMonthly(issues, [alpha]),
    icons: {},
    busy: false,
    warning: "",
    refresh: vi.fn(),
    visit: vi.fn(),
    ...over,
  };
  const actions = { open: vi.fn() } as unknown as Actions;
  render(<MonthlyPage monthly={monthly} actions={actions} />);
  return { monthly, actions };
}

const tiles = () => screen.queryAllByRole("button", { name: /^(查看应用|在 GitHub 打开) / }).map((b) => b.getAttribute("aria-label"));
const issueBox = () => screen.getByRole("combobox", { name: "月刊期号" }) as HTMLSelectElement;
const categoryBox = () => screen.getByRole("combobox", { name: "月刊分类" }) as HTMLSelectElement;

afterEach(cleanup);

describe("monthly page", () => {
  it("shows the newest issue with its categories, filters, and resets the category with the issue", () => {
    setup();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("HelloGitHub 每月精选 3");
    expect([...issueBox().options].map((o) => o.textContent)).toEqual(["第 130 期", "第 129 期"]);
    expect([...categoryBox().options].map((o) => o.textContent)).toEqual(["全部分类", "Go", "C"]);

    fireEvent.change(categoryBox(), { target: { value: "Go" } });
    expect(tiles()).toEqual(["查看应用 Alpha 阿尔法", "在 GitHub 打开 y/tool"]);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("HelloGitHub 每月精选 2");

    fireEvent.change(issueBox(), { target: { value: "129" } });
    expect(categoryBox().value).toBe("");
    expect(tiles()).toEqual(["在 GitHub 打开 z/old"]);
    // Back to 130: the category was reset, so all of it shows.
    fireEvent.change(issueBox(), { target: { value: "130" } });
    expect(tiles()).toHaveLength(3);
    expect(screen.getByText(/^项目来自/).textContent).toBe("项目来自《HelloGitHub》第 130 期。月刊原文摘录按 CC BY-NC-ND 4.0 授权。");
  });

  it("opens catalogue apps in the dialog and other projects through the monthly links", () => {
    const { monthly, actions } = setup();
    fireEvent.click(screen.getByRole("button", { name: "查看应用 Alpha 阿尔法" }));
    expect(actions.open).toHaveBeenCalledWith(alpha);
    const tile = screen.getByRole("button", { name: "在 GitHub 打开 x/lib" });
    // The page draws the tooltip itself; a native one could outlast the dialog it opens.
    expect(tile.getAttribute("data-tip")).toBe("x/lib\n一个库。");
    expect(tile.hasAttribute("title")).toBe(false);
    expect(within(tile).getByText("GitHub")).toBeTruthy();
    fireEvent.click(tile);
    expect(monthly.visit).toHaveBeenCalledWith(130, "x/lib");
    fireEvent.click(screen.getByRole("button", { name: "阅读原文" }));
    expect(monthly.visit).toHaveBeenLastCalledWith(130);
    expect(monthly.visit).toHaveBeenCalledTimes(2);
  });

  it.each([
    [false, "", "刷新月刊", false],
    [true, "更新失败，正在显示本地月刊", "正在刷新…", true],
  ])("busy %s: warning %j, button %s", (busy, warning, label, disabled) => {
    const { monthly } = setup({ busy, warning });
    const button = screen.getByRole("button", { name: label }) as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
    expect(screen.queryByRole("status")?.textContent ?? "").toBe(warning);
    fireEvent.click(button);
    expect(monthly.refresh).toHaveBeenCalledTimes(disabled ? 0 : 1);
    if (!disabled) expect(monthly.refresh).toHaveBeenCalledWith(true);
  });

  it("draws a fetched icon for a project the build has no icon for", () => {
    setup({ icons: { "x/lib": "UklGRg==" } });
    const img = screen.getByRole("button", { name: "在 GitHub 打开 x/lib" }).querySelector("img");
    expect(img?.getAttribute("src")).toBe("data:image/webp;base64,UklGRg==");
  });
});
