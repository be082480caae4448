// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SelfUpdateStore } from "../hooks/useSelfUpdate";
import type { Machine } from "../types";
import { SettingsPage } from "./SettingsPage";

const machine: Machine = { platform: "windows", arch: "ARM64", packages: {}, directory: "C:\\Users\\me\\Downloads\\Zarnix" };
const update: SelfUpdateStore = {
  check: null, operation: null, error: "", refresh: vi.fn(), transfer: undefined, ready: undefined, install: vi.fn(), download: vi.fn(),
};

let calls: { command: string; args: unknown; reject: (reason: string) => void }[];
beforeEach(() => {
  calls = [];
  window.__ZARNIX__ = {
    invoke: (command, args) => new Promise((_resolve, reject) => void calls.push({ command, args, reject })),
    listen: async () => () => {},
  };
});
afterEach(() => {
  cleanup();
  delete window.__ZARNIX__;
});

function setup(over: { syncing?: boolean } = {}) {
  const props = { onTheme: vi.fn(), sync: vi.fn(), notice: vi.fn() };
  render(
    <SettingsPage update={update} machine={machine} theme="dark" count={404} date="2026/12/17 18:08" syncing={over.syncing ?? false} {...props} />,
  );
  return props;
}

describe("settings page", () => {
  it("presses the current theme and hands a click to onTheme", () => {
    const { onTheme } = setup();
    const group = screen.getByRole("group", { name: "外观" });
    const buttons = within(group).getAllByRole("button");
    expect(buttons.map((b) => [b.textContent, b.getAttribute("aria-pressed")])).toEqual([
      ["跟随系统", "false"],
      ["浅色", "false"],
      ["深色", "true"],
    ]);
    fireEvent.click(buttons[0]!);
    expect(onTheme).toHaveBeenCalledWith("system");
  });

  it("shows the folder and catalogue lines and toasts failed folder and page openings", async () => {
    const { notice, sync } = setup();
    screen.getByText("C:\\Users\\me\\Downloads\\Zarnix");
    screen.getByText("404 个 Windows 项目 · Palmcat 目录生成于 2026/12/17 18:08");
    fireEvent.click(screen.getByRole("button", { name: "同步目录" }));
    expect(sync).toHaveBeenCalledOnce();
    fireEvent.click(screen.getByRole("button", { name: "打开文件夹" }));
    fireEvent.click(screen.getByRole("button", { name: "Palmcat" }));
    expect(calls.map(({ command, args }) => [command, args])).toEqual([
      ["reveal", { id: null }],
      ["github", { repo: "Kiln-Orchard/palmcat", releases: false }],
    ]);
    await act(async () => calls[1]!.reject("无法打开浏览器"));
    expect(notice).toHaveBeenCalledWith("无法打开浏览器");
  });

  it("disables the sync button while syncing", () => {
    setup({ syncing: true });
    expect((screen.getByRole("button", { name: "同步中…" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("writes the about box as the program's own texts", () => {
    setup();
    const about = document.querySelector(".about")!;
    const lines = [...about.querySelectorAll("p")].map((p) => p.textContent);
    expect(lines[0]).toBe("版本 0.2.5 · Windows ARM64");
    expect(lines[1]).toBe("应用目录来自 Palmcat  和 Scoop。应用图标、截图和软件归各自的权利人所有。");
    expect(lines[5]).toBe(
      "默认从 GitHub 直连下载。仅当你选择「镜像下载」时，Zarnix 才会向第三方 gh-proxy.com 请求该文件。应用内会自动校验镜像文件，使用复制的链接下载时请自行核对校验值。安装前请核对发布者及数字签名。",
    );
    expect(about.querySelector("summary")?.textContent).toBe("开源许可");
    expect(about.querySelector("details .notes")?.textContent).toMatch(/^MIT License\n\nCopyright/);
    expect(about.querySelector("img")?.getAttribute("src")).toBe("/zarnix.svg");
  });
});
