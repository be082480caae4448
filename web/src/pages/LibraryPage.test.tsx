// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Actions } from "../appTypes";
import { indexItems, shapeCatalog } from "../lib/catalog";
import type { CatalogApp } from "../types";
import { LibraryPage } from "./LibraryPage";

const download = { url: "u", name: "a.exe", size: 1, file: true };
const app = (fullName: string, title: string, version: string): CatalogApp => ({
  fullName, name: fullName.split("/")[1] ?? "", stars: 5, version, title, downloads: { windows: download },
});
const items = shapeCatalog([app("a/alpha", "Alpha", "2.0"), app("b/beta", "Beta", "1.5"), app("c/gamma", "Gamma", "3.1")]);
const index = indexItems(items);

function setup(over: { saved?: boolean; installed?: Record<string, string>; updates?: string[]; favourites?: string[]; scanning?: boolean; installing?: string } = {}) {
  const actions = {
    platform: "windows",
    saved: new Set(over.favourites ?? []),
    installed: over.installed ?? {},
    updates: new Set(over.updates ?? []),
    busy: new Set(),
    open: vi.fn(),
    save: vi.fn(),
  } as Actions;
  const scan = vi.fn();
  const browse = vi.fn();
  render(
    <LibraryPage
      saved={over.saved ?? false}
      items={items}
      index={index}
      actions={actions}
      scanning={over.scanning ?? false}
      scan={scan}
      browse={browse}
      installing={over.installing ?? ""}
    />,
  );
  return { actions, scan, browse };
}

const titles = () => screen.queryAllByRole("article").map((tile) => tile.querySelector("strong")?.textContent);
const metas = () => screen.queryAllByRole("article").map((tile) => tile.querySelector(".meta")?.textContent);
const tab = (name: RegExp) => screen.getByRole("button", { name });

afterEach(cleanup);

describe("favourites page", () => {
  it("lists saved apps in saved order and counts only those still in the catalogue", () => {
    setup({ saved: true, favourites: ["c/gamma", "gone/app", "a/alpha"] });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("我的收藏 2");
    expect(titles()).toEqual(["Gamma", "Alpha"]);
  });

  it("offers browsing when nothing is saved", () => {
    const { browse } = setup({ saved: true, favourites: ["gone/app"] });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("我的收藏 0");
    screen.getByRole("heading", { name: "还没有收藏" });
    fireEvent.click(screen.getByRole("button", { name: /浏览应用/ }));
    expect(browse).toHaveBeenCalledOnce();
  });
});

describe("library page", () => {
  const installed = { "a/alpha": "1.0", "c/gamma": "", "gone/app": "1.0" };

  it("shows installed versions, the update arrow, and the updatable tab with its own count", () => {
    setup({ installed, updates: ["a/alpha"] });
    expect(tab(/^已安装/).textContent).toBe("已安装 2");
    expect(tab(/^可更新/).textContent).toBe("可更新 1");
    expect(tab(/^已安装/).getAttribute("aria-pressed")).toBe("true");
    expect(titles()).toEqual(["Alpha", "Gamma"]);
    expect(metas()).toEqual(["1.0 → 2.0", "已安装"]);
    expect(screen.getByRole("button", { name: "Alpha 更新" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Gamma 已安装" })).toBeTruthy();
    screen.getByText("仅显示在 Windows 安装记录中匹配到的目录应用。更新提示基于本地目录，便携版可能无法识别。");

    fireEvent.click(tab(/^可更新/));
    expect(tab(/^可更新/).getAttribute("aria-pressed")).toBe("true");
    expect(titles()).toEqual(["Alpha"]);
  });

  it.each([
    ["the installed tab", {}, /^已安装/, "还没有匹配到应用", true],
    ["the updatable tab", { "a/alpha": "2.0" }, /^可更新/, "没有发现可用更新", false],
  ])("with nothing to list, %s shows its empty panel", (_name, map, which, title, browses) => {
    setup({ installed: map });
    fireEvent.click(tab(which));
    screen.getByRole("heading", { name: title });
    expect(screen.queryByRole("button", { name: /浏览应用/ }) !== null).toBe(browses);
  });

  it.each([
    ["an empty list shows the reading panel instead of the empty one", {}, [], true],
    ["a listed grid stays while the button spins", { "b/beta": "1.0" }, ["Beta"], false],
  ])("while scanning, %s", (_name, map, shown, panel) => {
    const { scan } = setup({ installed: map, scanning: true });
    const button = screen.getByRole("button", { name: "正在扫描" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    fireEvent.click(button);
    expect(scan).not.toHaveBeenCalled();
    expect(titles()).toEqual(shown);
    expect(screen.queryByText("正在读取 Windows 安装记录…") !== null).toBe(panel);
    expect(screen.queryByRole("heading", { name: "还没有匹配到应用" })).toBeNull();
  });

  it("rescans on request", () => {
    const { scan } = setup();
    fireEvent.click(screen.getByRole("button", { name: "重新扫描" }));
    expect(scan).toHaveBeenCalledOnce();
  });

  it.each([
    ["a catalogue app by its title", "b/beta", "WinGet 正在处理 Beta"],
    ["another repository by its name", "z/elsewhere", "WinGet 正在处理 z/elsewhere"],
  ])("names the WinGet install of %s", (_name, installing, line) => {
    setup({ installing });
    expect(document.querySelector(".installing")?.textContent).toBe(line);
  });
});
