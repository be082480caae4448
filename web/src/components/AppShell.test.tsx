// @vitest-environment jsdom
// The shell's own behaviour over a scripted bridge: boot, toasts, sync,
// favourites, keys and badges.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DesktopBridge } from "../bridge";
import type { Catalog, CatalogApp, StartupSnapshot, Transfer } from "../types";
import { BootScreen } from "./BootScreen";

const download = { url: "u", name: "a.exe", size: 1, file: true };
const app = (fullName: string, stars: number, extra: Partial<CatalogApp> = {}): CatalogApp => ({
  fullName, name: fullName.split("/")[1] ?? "", description: "", stars, pushedAt: "2026-06-01T00:00:00Z",
  topics: [], version: "2.0", downloads: { windows: download }, ...extra,
});
const catalog: Catalog = {
  generatedAt: "2026-12-17T10:08:36.998Z",
  apps: [app("a/alpha", 30, { title: "Alpha" }), app("b/beta", 20, { title: "Beta" }), app("c/gamma", 10, { title: "Gamma" })],
};
const transfer = (id: number, repo: string, status: Transfer["status"], name = "f.exe"): Transfer => ({
  id, repo, name, size: 10, done: 0, status, message: "", created: 1, digest: "",
});

function snapshot(over: Partial<StartupSnapshot> = {}): StartupSnapshot {
  return {
    catalog,
    charts: { entries: {}, checked: 0, next: Number.MAX_SAFE_INTEGER, warning: "" },
    monthly: { checked: 0, issues: [] },
    saved: [],
    history: [],
    machine: { platform: "windows", arch: "x64", packages: {}, directory: "D:\\Zarnix" },
    ...over,
  };
}

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler>;
let calls: { command: string; args: Record<string, unknown> }[];
let emit: (payload: unknown) => void;
let listenFails: boolean;
let listening: boolean;

function installBridge() {
  const bridge: DesktopBridge = {
    invoke: async (command, args) => {
      calls.push({ command, args: args as Record<string, unknown> });
      const handler = handlers[command];
      if (!handler) throw `Command ${command} not found`;
      return handler(args as Record<string, unknown>);
    },
    listen: async (_event, callback) => {
      listening = true;
      if (listenFails) throw "event stream unavailable";
      emit = callback;
      return () => {
        emit = () => {};
      };
    },
  };
  window.__ZARNIX__ = bridge;
}

beforeEach(() => {
  calls = [];
  emit = () => {};
  listenFails = false;
  listening = false;
  handlers = { startup: () => snapshot(), installed: () => ({}) };
  installBridge();
  window.matchMedia = ((query: string) => ({
    matches: false, media: query, addEventListener() {}, removeEventListener() {},
  })) as unknown as typeof window.matchMedia;
  Element.prototype.scrollTo = () => {};
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute("open", "");
  };
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.removeAttribute("open");
  };
  localStorage.clear();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__ZARNIX__;
});

async function boot(over: Partial<StartupSnapshot> = {}) {
  handlers.startup = () => snapshot(over);
  render(<BootScreen />);
  await screen.findByRole("navigation", { name: "主导航" });
  // The shell's effects (event subscription, key listener) may run after the first paint.
  await waitFor(() => expect(listening).toBe(true));
}

const toast = () => screen.queryByRole("status")?.textContent ?? "";
const countCalls = (command: string) => calls.filter((call) => call.command === command).length;

describe("boot", () => {
  it("shows the failure with a retry that loads again", async () => {
    let fail = true;
    handlers.startup = () => {
      if (fail) throw "数据暂时不可用";
      return snapshot();
    };
    render(<BootScreen />);
    expect((await screen.findByRole("alert")).textContent).toBe("数据暂时不可用");
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    await screen.findByRole("navigation", { name: "主导航" });
    expect(countCalls("startup")).toBe(2);
    await waitFor(() => expect(countCalls("installed")).toBe(1));
  });

  it("takes a first call made before it rendered, and calls again only on retry", async () => {
    let settle: (fail: boolean) => void = () => {};
    const first = new Promise<StartupSnapshot>((resolve, reject) => {
      settle = (fail) => (fail ? reject("目录读取失败") : resolve(snapshot()));
    });
    render(<BootScreen first={first} />);
    expect(screen.getByText("正在读取本地应用目录…")).toBeTruthy();
    await act(async () => settle(true));
    expect((await screen.findByRole("alert")).textContent).toBe("目录读取失败");
    expect(countCalls("startup")).toBe(0);
    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    await screen.findByRole("navigation", { name: "主导航" });
    expect(countCalls("startup")).toBe(1);
  });

  it("draws the splash for a frame before the shell, however soon the answer comes", async () => {
    const frames: FrameRequestCallback[] = [];
    const realFrame = window.requestAnimationFrame;
    window.requestAnimationFrame = (callback) => frames.push(callback);
    try {
      render(<BootScreen first={Promise.resolve(snapshot())} />);
      await act(async () => {
        await new Promise((resolve) => setTimeout(resolve, 20));
      });
      expect(screen.getByText("正在读取本地应用目录…")).toBeTruthy();
      expect(screen.queryByRole("navigation", { name: "主导航" })).toBeNull();
      act(() => frames.splice(0).forEach((callback) => callback(performance.now())));
      await screen.findByRole("navigation", { name: "主导航" });
    } finally {
      window.requestAnimationFrame = realFrame;
    }
  });
});

describe("toasts", () => {
  it("raises one per finished transfer event, each replacing the last for its full time", async () => {
    await boot();
    vi.useFakeTimers();
    act(() => emit(transfer(1, "a/alpha", "complete", "alpha.exe")));
    expect(toast()).toBe("下载完成 · alpha.exe");
    act(() => vi.advanceTimersByTime(3000));
    act(() => emit(transfer(2, "b/beta", "failed", "beta.exe")));
    expect(toast()).toBe("下载失败 · beta.exe");
    act(() => vi.advanceTimersByTime(4100));
    expect(toast()).toBe("下载失败 · beta.exe");
    act(() => vi.advanceTimersByTime(100));
    expect(toast()).toBe("");
    // A repeated event toasts again even though the history ignores it.
    act(() => emit(transfer(1, "a/alpha", "complete", "alpha.exe")));
    expect(toast()).toBe("下载完成 · alpha.exe");
  });

  it("says so when the transfer events cannot be received", async () => {
    listenFails = true;
    await boot();
    await waitFor(() => expect(toast()).toBe("无法接收下载进度，请重新启动 Zarnix"));
  });
});

describe("catalogue sync", () => {
  it.each([
    ["the same catalogue", () => catalog, "应用目录已是最新"],
    ["a newer catalogue", () => ({ generatedAt: "2026-12-20T00:00:00.000Z", apps: catalog.apps.slice(0, 2) }), "已更新目录，共 2 个 Windows 项目"],
  ])("with %s toasts and reads the installed apps again", async (_name, answer, text) => {
    await boot();
    handlers.sync_catalog = answer;
    fireEvent.click(screen.getByRole("button", { name: "同步目录" }));
    await waitFor(() => expect(toast()).toBe(text));
    await waitFor(() => expect(countCalls("installed")).toBe(2));
  });

  it("keeps the catalogue on failure and runs one sync at a time", async () => {
    await boot();
    let finish: (reason: string) => void = () => {};
    handlers.sync_catalog = () => new Promise((_resolve, reject) => (finish = reject));
    const button = screen.getByRole("button", { name: "同步目录" });
    fireEvent.click(button);
    fireEvent.click(button);
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(true));
    expect(countCalls("sync_catalog")).toBe(1);
    await act(async () => finish("连接失败，请检查网络后重试"));
    await waitFor(() => expect(toast()).toBe("同步失败，继续使用本地目录。连接失败，请检查网络后重试"));
    expect((button as HTMLButtonElement).disabled).toBe(false);
    expect(countCalls("installed")).toBe(1);
  });
});

describe("favourites", () => {
  it("takes the core's list and toasts; a failure changes nothing", async () => {
    await boot();
    handlers.favorite = ({ repo, saved }) => (saved ? [repo] : []);
    fireEvent.click(screen.getByRole("button", { name: "应用分类" }));
    fireEvent.click(await screen.findByRole("button", { name: "收藏 Alpha" }));
    await waitFor(() => expect(toast()).toBe("已收藏 Alpha"));
    expect(calls.at(-1)).toEqual({ command: "favorite", args: { repo: "a/alpha", saved: true } });
    expect(screen.getByRole("button", { name: "取消收藏 Alpha" }).getAttribute("aria-pressed")).toBe("true");

    handlers.favorite = () => Promise.reject("数据暂时不可用");
    fireEvent.click(screen.getByRole("button", { name: "取消收藏 Alpha" }));
    await waitFor(() => expect(toast()).toBe("数据暂时不可用"));
    expect(screen.getByRole("button", { name: "取消收藏 Alpha" }).getAttribute("aria-pressed")).toBe("true");
  });
});

describe("search box and keys", () => {
  const highlighted = () =>
    within(screen.getByRole("navigation", { name: "主导航" }))
      .queryAllByRole("button")
      .filter((button) => button.getAttribute("aria-current") === "page")
      .map((button) => button.getAttribute("aria-label"));

  it("switches to search for visible text only and Escape returns", async () => {
    await boot();
    fireEvent.click(screen.getByRole("button", { name: "热门排行" }));
    const box = screen.getByRole("textbox", { name: "搜索应用" });
    fireEvent.change(box, { target: { value: "  " } });
    expect(highlighted()).toEqual(["热门排行"]);
    fireEvent.change(box, { target: { value: "be" } });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("搜索结果 1");
    expect(highlighted()).toEqual([]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect((box as HTMLInputElement).value).toBe("");
    expect(highlighted()).toEqual(["热门排行"]);
    expect(box.getAttribute("maxlength")).toBe("180");
  });

  it("Alt+Left leaves the recent page for the start page and keeps the search text", async () => {
    await boot();
    const recent = screen.getByRole("heading", { name: "近期活跃", level: 2 }).closest("section")!;
    fireEvent.click(within(recent).getByRole("button", { name: /^查看全部/ }));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("近期活跃 3");
    expect(highlighted()).toEqual(["发现"]);
    expect(screen.getByRole("button", { name: "返回发现" })).toBeTruthy();

    const box = screen.getByRole("textbox", { name: "搜索应用" });
    fireEvent.change(box, { target: { value: "be" } });
    fireEvent.keyDown(window, { key: "ArrowLeft", altKey: true });
    expect((box as HTMLInputElement).value).toBe("be");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("heading", { name: "近期活跃", level: 2 })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "返回发现" })).toBeNull();
    // On other pages the key does nothing.
    fireEvent.click(screen.getByRole("button", { name: "热门排行" }));
    fireEvent.keyDown(window, { key: "ArrowLeft", altKey: true });
    expect(highlighted()).toEqual(["热门排行"]);
  });

  it("Ctrl+K focuses the search box, but not while the dialog is open", async () => {
    await boot();
    const box = screen.getByRole("textbox", { name: "搜索应用" });
    fireEvent.keyDown(window, { key: "K", ctrlKey: true });
    expect(document.activeElement).toBe(box);
    (box as HTMLInputElement).blur();

    fireEvent.click(screen.getAllByRole("button", { name: /^查看 / })[0]!);
    await screen.findByRole("button", { name: "关闭详情" });
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    expect(document.activeElement).not.toBe(box);
  });
});

describe("rail badges", () => {
  it("counts downloading repositories and updatable apps", async () => {
    handlers.installed = () => ({ "a/alpha": "1.0", "b/beta": "2.0", "c/gamma": "" });
    await boot({
      history: [transfer(3, "a/alpha", "downloading"), transfer(2, "a/alpha", "queued"), transfer(1, "b/beta", "complete")],
    });
    const badge = (label: string) => screen.getByRole("button", { name: label }).querySelector(".badge")?.textContent ?? "";
    expect(badge("下载中心")).toBe("1");
    await waitFor(() => expect(badge("软件库")).toBe("1"));
    expect(badge("设置")).toBe("");
  });
});
