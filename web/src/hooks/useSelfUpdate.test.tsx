// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { UpdatePanel } from "../components/UpdatePanel";
import type { Transfer, UpdateCheck } from "../types";
import { useSelfUpdate, type SelfUpdateOptions } from "./useSelfUpdate";

const SHA = "ab".repeat(32);
const FILE = "Zarnix-0.3.0-windows-x64-Setup.exe";
const offer = (over: Partial<UpdateCheck> = {}): UpdateCheck => ({
  source: "github",
  available: true,
  release: { version: "0.3.0", target: "windows-x64", file: FILE, size: 2048, sha256: SHA, publishedAt: "2026-12-28T09:00:00Z", notes: "修复若干问题。\n更快的启动。" },
  ...over,
});
const installer = (over: Partial<Transfer> = {}): Transfer => ({
  id: 7, repo: "@zarnix", name: FILE, size: 2048, done: 2048, status: "complete", message: "", created: 1, digest: SHA, ...over,
});

interface Call {
  command: string;
  args: Record<string, unknown>;
  settle: (value: unknown, ok?: boolean) => void;
}
let calls: Call[];
let notices: string[];
let merged: Transfer[];
const of = (command: string) => calls.filter((call) => call.command === command);

beforeEach(() => {
  calls = [];
  notices = [];
  merged = [];
  window.__ZARNIX__ = {
    invoke: (command, args) =>
      new Promise((resolve, reject) => {
        calls.push({ command, args: args as Record<string, unknown>, settle: (value, ok = true) => (ok ? resolve(value) : reject(value)) });
      }),
    listen: async () => () => {},
  };
});

afterEach(() => {
  cleanup();
  delete window.__ZARNIX__;
});

function options(over: Partial<SelfUpdateOptions> = {}): SelfUpdateOptions {
  return {
    history: [],
    installing: "",
    onDownload: (record) => merged.push(record),
    notice: (text) => notices.push(text),
    ...over,
  };
}

async function started(over: Partial<SelfUpdateOptions> = {}, answer: UpdateCheck | string = offer()) {
  const hook = renderHook((props: SelfUpdateOptions) => useSelfUpdate(props), { initialProps: options(over) });
  await act(async () => of("check_update")[0]!.settle(answer, typeof answer !== "string"));
  return hook;
}

describe("update check", () => {
  it("runs once at start and keeps the last result when a later check fails", async () => {
    const { result } = await started();
    expect(of("check_update")).toHaveLength(1);
    expect(result.current).toMatchObject({ check: offer(), operation: null, error: "" });

    act(() => result.current.refresh());
    expect(result.current.operation).toBe("check");
    // A second press while it runs starts nothing.
    act(() => result.current.refresh());
    expect(of("check_update")).toHaveLength(2);
    await act(async () => of("check_update")[1]!.settle("检查更新超时，请稍后重试", false));
    expect(result.current).toMatchObject({ check: offer(), operation: null, error: "检查更新超时，请稍后重试" });
  });

  it("a failure without an earlier result leaves no check", async () => {
    const { result } = await started({}, "GitHub 暂不可用，无法读取魔搭更新仓库，请检查网络后重试");
    expect(result.current.check).toBeNull();
    expect(result.current.error).toBe("GitHub 暂不可用，无法读取魔搭更新仓库，请检查网络后重试");
    expect(notices).toEqual([]);
  });
});

describe("installer download", () => {
  it("asks for the offered digest once and hands the queued transfer to the history", async () => {
    const { result } = await started();
    act(() => result.current.download());
    act(() => result.current.download());
    act(() => result.current.refresh());
    expect(of("download_update").map((c) => c.args)).toEqual([{ sha256: SHA }]);
    expect(of("check_update")).toHaveLength(1);
    expect(result.current.operation).toBe("download");
    const queued = installer({ status: "queued", done: 0, digest: "" });
    await act(async () => of("download_update")[0]!.settle(queued));
    expect(merged).toEqual([queued]);
    expect(result.current.operation).toBeNull();
  });

  it("does nothing when no newer version is offered", async () => {
    const { result } = await started({}, offer({ available: false }));
    act(() => result.current.download());
    expect(of("download_update")).toHaveLength(0);
  });

  it("toasts a refused download", async () => {
    const { result } = await started();
    act(() => result.current.download());
    await act(async () => of("download_update")[0]!.settle("更新版本已变化，请重新检查", false));
    expect(notices).toEqual(["更新版本已变化，请重新检查"]);
    expect(merged).toEqual([]);
  });
});

describe("install and restart", () => {
  it.each([
    ["a WinGet install runs", { installing: "a/app" }, "请等待 WinGet 完成安装后再更新 Zarnix"],
    ["another download is queued", { history: [installer({ id: 9, repo: "a/app", status: "queued" }), installer()] }, "请等待其他下载完成，或先在下载中心取消任务"],
    ["another download runs", { history: [installer(), installer({ id: 2, repo: "b/app", status: "downloading" })] }, "请等待其他下载完成，或先在下载中心取消任务"],
  ])("is refused while %s", async (_name, over, text) => {
    const { result } = await started({ history: [installer()], ...over });
    expect(result.current.ready?.id).toBe(7);
    act(() => result.current.install());
    expect(notices).toEqual([text]);
    expect(of("install_update")).toHaveLength(0);
    expect(result.current.operation).toBeNull();
  });

  it("stays blocked after a successful hand-over and unblocks after a failure", async () => {
    const { result } = await started({ history: [installer()] });
    act(() => result.current.install());
    act(() => result.current.install());
    expect(of("install_update").map((c) => c.args)).toEqual([{ id: 7 }]);
    await act(async () => of("install_update")[0]!.settle("安装程序未能启动", false));
    expect(notices).toEqual(["安装程序未能启动"]);
    expect(result.current.operation).toBeNull();

    act(() => result.current.install());
    await act(async () => of("install_update")[1]!.settle(null));
    expect(result.current.operation).toBe("install");
    act(() => result.current.refresh());
    act(() => result.current.download());
    expect(of("check_update")).toHaveLength(1);
    expect(of("download_update")).toHaveLength(0);
  });

  it("does nothing without a ready installer", async () => {
    const { result } = await started({ history: [installer({ status: "failed" })] });
    act(() => result.current.install());
    expect(of("install_update")).toHaveLength(0);
    expect(notices).toEqual([]);
  });

  it("follows the history: a completing download becomes ready", async () => {
    const { result, rerender } = await started({ history: [installer({ status: "downloading", done: 100, digest: "" })] });
    expect(result.current.transfer?.status).toBe("downloading");
    expect(result.current.ready).toBeUndefined();
    rerender(options({ history: [installer()] }));
    expect(result.current.ready?.id).toBe(7);
  });
});

describe("update panel", () => {
  function Panel(props: SelfUpdateOptions) {
    return <UpdatePanel state={useSelfUpdate(props)} notice={props.notice} />;
  }
  async function panel(history: Transfer[], answer: UpdateCheck = offer()) {
    render(<Panel {...options({ history })} />);
    await act(async () => of("check_update")[0]!.settle(answer));
  }
  const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

  it("shows progress and a cancel link while the installer downloads, and no check", async () => {
    await panel([installer({ status: "downloading", done: 1024, digest: "", message: "第三方镜像 gh-proxy.com" })]);
    expect(button("检查更新").disabled).toBe(true);
    const progress = screen.getByRole("progressbar", { name: "Zarnix 更新下载进度" });
    expect([progress.getAttribute("max"), progress.getAttribute("value")]).toEqual(["2048", "1024"]);
    screen.getByText("1 KB / 2 KB");
    screen.getByText("第三方镜像 gh-proxy.com");
    expect(screen.queryByRole("button", { name: /下载安装包|重新下载/ })).toBeNull();
    fireEvent.click(button("取消下载"));
    expect(of("cancel").map((c) => c.args)).toEqual([{ id: 7 }]);
    await act(async () => of("cancel")[0]!.settle("没有这个下载任务", false));
    expect(notices).toEqual(["没有这个下载任务"]);
  });

  it("offers installing, showing the file and downloading again once ready", async () => {
    await panel([installer()]);
    screen.getByText("已通过 SHA-256 校验。安装后会重新打开 Zarnix，收藏和下载记录都会保留。");
    expect(button("安装并重启").title).toBe("安装更新后只重启 Zarnix");
    expect(button("重新下载").className).toBe("link");
    fireEvent.click(button("显示文件"));
    expect(of("reveal").map((c) => c.args)).toEqual([{ id: 7 }]);
    expect(screen.getByText(/^修复若干问题。/).textContent).toBe("修复若干问题。\n更快的启动。");
  });

  it("shows a failed download's message and offers it again", async () => {
    await panel([installer({ status: "failed", done: 10, digest: "", message: "校验失败，文件已删除" })]);
    screen.getByText("校验失败，文件已删除");
    expect(button("重新下载").className).toBe("primary");
    expect(screen.queryByRole("button", { name: "安装并重启" })).toBeNull();
  });

  it("puts a later failure above the earlier result", async () => {
    await panel([], offer({ available: false, release: { ...offer().release, version: "0.2.5" } }));
    fireEvent.click(button("检查更新"));
    await act(async () => of("check_update")[1]!.settle("检查更新超时，请稍后重试", false));
    expect(screen.getByRole("alert").textContent).toBe("检查更新超时，请稍后重试，以下为上次检查结果。");
    screen.getByText("当前版本 0.2.5 · 已是最新版本 · GitHub");
    expect(screen.queryByRole("button", { name: "下载安装包" })).toBeNull();
  });
});
