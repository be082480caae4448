// @vitest-environment jsdom
// The download centre's rows and actions over a scripted bridge.
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Actions } from "../appTypes";
import type { DesktopBridge } from "../bridge";
import type { SelfUpdateStore } from "../hooks/useSelfUpdate";
import type { DisplayItem } from "../lib/catalog";
import type { Transfer } from "../types";
import { DownloadCenter } from "./DownloadCenter";

const item: DisplayItem = { fullName: "o/app", name: "app", title: "应用", summary: "", stars: 1, groups: [], search: "" };
const record = (id: number, status: Transfer["status"], extra: Partial<Transfer> = {}): Transfer => ({
  id, repo: "o/app", name: `f${id}.exe`, size: 4096, done: 1024, status, message: "", created: 1_767_574_980, digest: "", ...extra,
});

let calls: { command: string; args: Record<string, unknown> }[];
let failing: Set<string>;

beforeEach(() => {
  calls = [];
  failing = new Set();
  const bridge: DesktopBridge = {
    invoke: async (command, args) => {
      calls.push({ command, args: args as Record<string, unknown> });
      if (failing.has(command)) throw `${command} 失败`;
      return null;
    },
    listen: async () => () => {},
  };
  window.__ZARNIX__ = bridge;
});

afterEach(() => {
  cleanup();
  delete window.__ZARNIX__;
});

function setup(history: Transfer[], operation: SelfUpdateStore["operation"] = null, ready?: Transfer) {
  const actions: Actions = {
    platform: "windows", saved: new Set(), installed: {}, updates: new Set(), busy: new Set(), open: vi.fn(), save: vi.fn(),
  };
  const view = {
    update: {
      check: null, operation, error: "", refresh: vi.fn(), transfer: ready, ready, install: vi.fn(), download: vi.fn(),
    } satisfies SelfUpdateStore,
    removeTransfer: vi.fn(async () => {}),
    showUpdate: vi.fn(),
    history,
    index: new Map([["o/app", item]]),
    actions,
    notice: vi.fn(),
    browse: vi.fn(),
  };
  render(<DownloadCenter {...view} />);
  return view;
}

const row = (name: string) => screen.getByText(name).closest("li") as HTMLElement;

describe("DownloadCenter", () => {
  it("shows the empty panel and an empty list without records", () => {
    const view = setup([]);
    expect(screen.getByRole("heading", { name: "暂时没有下载任务" })).toBeTruthy();
    expect(document.querySelectorAll(".transfers li")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "浏览应用" }));
    expect(view.browse).toHaveBeenCalledOnce();
  });

  it("draws each record's state, progress, message and digest", () => {
    setup([
      record(9, "downloading", { message: "第三方镜像 gh-proxy.com" }),
      record(8, "queued", { size: 0, done: 0 }),
      record(7, "complete", { digest: "ab12", message: "已通过 SHA-256 校验" }),
      record(6, "complete"),
      record(5, "cancelled", { message: "已取消" }),
      record(4, "failed", { repo: "gone/app", message: "无法连接下载源" }),
    ]);
    expect([...document.querySelectorAll(".transfers li")].map((li) => li.className)).toEqual([
      "transfer downloading", "transfer queued", "transfer complete", "transfer complete", "transfer cancelled", "transfer failed",
    ]);
    expect(row("f9.exe").querySelector(".transfer-line")?.textContent).toBe("正在下载25% · 1 KB / 4 KB");
    const bar = within(row("f9.exe")).getByRole("progressbar", { name: "f9.exe 下载进度" });
    expect([bar.getAttribute("max"), bar.getAttribute("value")]).toEqual(["4096", "1024"]);
    expect(within(row("f9.exe")).getByText("第三方镜像 gh-proxy.com")).toBeTruthy();
    expect(row("f8.exe").querySelector(".transfer-line")?.textContent).toBe("等待中0% · 0 B / 0 B");

    const created = new Intl.DateTimeFormat("zh-CN", { year: "numeric", month: "numeric", day: "numeric", hour: "2-digit", minute: "2-digit", hourCycle: "h23" }).format(1_767_574_980_000);
    expect(row("f7.exe").querySelector(".transfer-line")?.textContent).toBe(`已完成4 KB${created}`);
    expect(within(row("f7.exe")).getByText("SHA-256")).toBeTruthy();
    expect(within(row("f7.exe")).getByText("ab12")).toBeTruthy();
    expect(within(row("f6.exe")).queryByText("SHA-256")).toBeNull();
    expect(within(row("f5.exe")).getAllByText("已取消")).toHaveLength(1);
    expect(row("f9.exe").querySelector("progress")).toBeTruthy();
    expect(row("f7.exe").querySelector("progress")).toBeNull();

    expect(within(row("f9.exe")).getByRole("button", { name: "查看 应用" })).toBeTruthy();
    expect(within(row("f4.exe")).queryByRole("button", { name: /^查看/ })).toBeNull();
    const buttons = (name: string) => within(row(name)).getAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent?.trim());
    expect(buttons("f9.exe")).toEqual(["查看 应用", "取消"]);
    expect(buttons("f7.exe")).toEqual(["查看 应用", "显示文件", "删除记录 f7.exe"]);
    expect(buttons("f5.exe")).toEqual(["查看 应用", "重试", "删除记录 f5.exe"]);
    expect(buttons("f4.exe")).toEqual(["删除记录 f4.exe"]);
  });

  it("the update installer's rows lead to the update panel", () => {
    const view = setup([record(3, "failed", { repo: "@zarnix", name: "Zarnix-setup.exe" })]);
    fireEvent.click(screen.getByRole("button", { name: "查看 Zarnix 更新" }));
    fireEvent.click(screen.getByRole("button", { name: "查看更新" }));
    expect(view.showUpdate).toHaveBeenCalledTimes(2);
  });

  it("calls the row commands; retry opens the dialog on the row's file with the download button focused", async () => {
    const view = setup([record(9, "downloading"), record(7, "complete"), record(5, "failed")]);
    fireEvent.click(screen.getByRole("button", { name: "打开文件夹" }));
    fireEvent.click(within(row("f9.exe")).getByRole("button", { name: "取消" }));
    fireEvent.click(within(row("f7.exe")).getByRole("button", { name: "显示文件" }));
    expect(calls).toEqual([
      { command: "reveal", args: { id: null } },
      { command: "cancel", args: { id: 9 } },
      { command: "reveal", args: { id: 7 } },
    ]);
    fireEvent.click(within(row("f5.exe")).getByRole("button", { name: "重试" }));
    expect(view.actions.open).toHaveBeenCalledWith(item, true, "f5.exe");
    fireEvent.click(screen.getByRole("button", { name: "删除记录 f5.exe" }));
    expect(view.removeTransfer).toHaveBeenCalledWith(5);
    expect(screen.getByRole("button", { name: "删除记录 f5.exe" }).title).toBe("只移除记录，保留本地文件");
  });

  it("a failed command shows its text as a toast", async () => {
    failing = new Set(["cancel", "reveal"]);
    const view = setup([record(9, "downloading"), record(7, "complete")]);
    view.removeTransfer.mockRejectedValueOnce("删除失败");
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    fireEvent.click(screen.getByRole("button", { name: "显示文件" }));
    fireEvent.click(screen.getByRole("button", { name: "删除记录 f7.exe" }));
    await waitFor(() => expect(view.notice.mock.calls.map((call) => call[0]).sort()).toEqual(["cancel 失败", "reveal 失败", "删除失败"].sort()));
  });

  it("no record can be deleted while the update installs", () => {
    setup([record(7, "complete"), record(5, "failed")], "install");
    for (const name of ["删除记录 f7.exe", "删除记录 f5.exe"]) {
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
    }
  });

  it("the ready installer's row leads with the install-and-restart button", () => {
    const installer = record(12, "complete", { repo: "@zarnix", name: "Zarnix-0.3.0-windows-x64-Setup.exe" });
    const view = setup([record(13, "complete", { repo: "@zarnix", name: "Zarnix-old-Setup.exe" }), installer], null, installer);
    const buttons = (name: string) => within(row(name)).getAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent?.trim());
    expect(buttons("Zarnix-0.3.0-windows-x64-Setup.exe")).toEqual([
      "查看 Zarnix 更新", "安装并重启", "显示文件", "删除记录 Zarnix-0.3.0-windows-x64-Setup.exe",
    ]);
    expect(buttons("Zarnix-old-Setup.exe")).toEqual(["查看 Zarnix 更新", "显示文件", "删除记录 Zarnix-old-Setup.exe"]);
    fireEvent.click(screen.getByRole("button", { name: "安装并重启" }));
    expect(view.update.install).toHaveBeenCalledOnce();
  });
});
