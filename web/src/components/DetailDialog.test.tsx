// @vitest-environment jsdom
// The detail dialog over a scripted bridge: release states, superseded
// answers, downloads, the WinGet confirmation, the mirror box and screenshots.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import type { Actions } from "../appTypes";
import type { DesktopBridge } from "../bridge";
import type { DisplayItem } from "../lib/catalog";
import type { AssetView, Catalog, Machine, ReleaseInfo, Transfer } from "../types";
import { DetailDialog, type DetailContext, type DetailShown } from "./DetailDialog";

const SHA = `sha256:${"ab".repeat(32)}`;
const MIRROR = "https://gh-proxy.com/https://github.com/o/app/releases/download/v2/App-x64-setup.exe";
const asset = (name: string, extra: Partial<AssetView> = {}): AssetView => ({ name, size: 2048, digest: null, mirror: null, ...extra });
const release = (extra: Partial<ReleaseInfo> = {}): ReleaseInfo => ({
  tag: "v2", notes: "", published: "", held: false, fallback: false, status: "clean",
  assets: [asset("App-x64-setup.exe", { digest: SHA, mirror: MIRROR }), asset("App-portable.zip")],
  ...extra,
});
const item: DisplayItem = {
  fullName: "o/app", name: "app", title: "应用", summary: "一个应用", stars: 12345, groups: [], search: "", version: "v1", license: "MIT",
};
const queued: Transfer = { id: 4, repo: "o/app", name: "App-x64-setup.exe", size: 2048, done: 0, status: "queued", created: 1, digest: "" };

interface Deferred<T> { promise: Promise<T>; resolve: (value: T) => void; reject: (reason: unknown) => void }
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

let handlers: Record<string, (args: Record<string, unknown>) => unknown>;
let calls: { command: string; args: Record<string, unknown> }[];

beforeEach(() => {
  calls = [];
  handlers = { release: () => release() };
  const bridge: DesktopBridge = {
    invoke: async (command, args) => {
      calls.push({ command, args: args as Record<string, unknown> });
      const handler = handlers[command];
      if (!handler) throw `Command ${command} not found`;
      return handler(args as Record<string, unknown>);
    },
    listen: async () => () => {},
  };
  window.__ZARNIX__ = bridge;
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute("open", "");
  };
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.removeAttribute("open");
  };
  // No canvas here: the file list keeps whole names unless a test measures.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__ZARNIX__;
});

// One flat set of the dialog's inputs; the tests override what they need.
type Fixture = DetailShown & DetailContext & { actions: Actions };

function props(over: Partial<Fixture> = {}) {
  const actions: Actions = {
    platform: "windows", saved: new Set(), installed: {}, updates: new Set(), busy: new Set(), open: vi.fn(), save: vi.fn(),
  };
  const machine: Machine = { platform: "windows", arch: "x64", packages: {}, directory: "D:\\" };
  const catalog: Catalog = { generatedAt: "2026-12-01T00:00:00Z", apps: [] };
  const f: Fixture = { catalog, item, machine, actions, focusFile: false, transfer: undefined, installing: "", toast: "", ...over };
  return {
    shown: { item: f.item, focusFile: f.focusFile, preferredFile: f.preferredFile },
    context: { catalog: f.catalog, machine: f.machine, transfer: f.transfer, installing: f.installing, toast: f.toast },
    actions: f.actions,
    shell: { install: vi.fn(), close: vi.fn(), downloads: vi.fn(), queued: vi.fn(), notice: vi.fn() },
  };
}

const panel = () => document.querySelector(".package-panel") as HTMLElement;
const releaseCalls = () => calls.filter((call) => call.command === "release");

describe("release states", () => {
  it("shows the files for this machine once the release arrives, the tag in the facts", async () => {
    render(<DetailDialog {...props()} />);
    expect(within(panel()).getByText("正在检查最新版本与可用安装包…")).toBeTruthy();
    const list = (await screen.findByRole("combobox", { name: "选择发布文件" })) as HTMLSelectElement;
    expect([...list.options].map((option) => option.value)).toEqual(["App-x64-setup.exe", "App-portable.zip"]);
    expect(list.value).toBe("App-x64-setup.exe");
    expect(list.title).toBe("App-x64-setup.exe");
    expect(within(panel()).getByText("2 KB")).toBeTruthy();
    expect(document.querySelector(".facts")?.textContent).toContain("12,345");
    expect(document.querySelector(".facts")?.textContent).toContain("v2");
    expect(releaseCalls()).toEqual([{ command: "release", args: { repo: "o/app" } }]);

    fireEvent.change(list, { target: { value: "App-portable.zip" } });
    expect(screen.getByRole("button", { name: "下载文件" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "镜像下载" })).toBeNull();
    expect(within(panel()).getByText("GitHub 未提供校验值，请核对来源。")).toBeTruthy();
    expect(document.querySelector(".mirror-links")).toBeNull();
  });

  it.each([
    ["a listed file", "App-portable.zip", "App-portable.zip"],
    ["a file the release no longer lists", "App-x86-setup.exe", "App-x64-setup.exe"],
    ["no file", "", "App-x64-setup.exe"],
  ])("opened for %s selects it, else the first file", async (_name, preferredFile, selected) => {
    render(<DetailDialog {...props({ preferredFile, focusFile: true })} />);
    const list = (await screen.findByRole("combobox", { name: "选择发布文件" })) as HTMLSelectElement;
    expect(list.value).toBe(selected);
    // The focus moves in an effect after the list is drawn.
    await waitFor(() => expect(document.activeElement?.classList.contains("download-file")).toBe(true));
  });

  it("cuts long names in the middle of the file list; the chosen file stays whole", async () => {
    // 8 px per character in a list 200 px wide that keeps 24 px for its arrow:
    // 22 characters.
    const style = document.head.appendChild(document.createElement("style"));
    style.textContent = "select { padding-right: 24px }";
    onTestFinished(() => style.remove());
    const context = { font: "", measureText: (text: string) => ({ width: 8 * Array.from(text).length }) };
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as unknown as CanvasRenderingContext2D);
    vi.spyOn(HTMLSelectElement.prototype, "clientWidth", "get").mockReturnValue(200);
    const names = ["clash-verge-rev-2.2.3-x64-setup.exe", "clash-verge-rev-2.2.3-x64.msi", "App.zip"];
    handlers.release = () => release({ assets: names.map((name) => asset(name)) });
    render(<DetailDialog {...props()} />);
    const list = (await screen.findByRole("combobox", { name: "选择发布文件" })) as HTMLSelectElement;
    expect([...list.options].map((option) => option.textContent)).toEqual(["clash-v…-x64-setup.exe", "clash-v…-2.2.3-x64.msi", "App.zip"]);
    expect([...list.options].map((option) => option.value)).toEqual(names);
    fireEvent.change(list, { target: { value: names[1] } });
    expect(list.title).toBe(names[1]);
  });

  it("a held release shows the alert and nothing else", async () => {
    handlers.release = () => ({ ...release({ assets: [] }), held: true, status: "held" });
    render(<DetailDialog {...props({ machine: { platform: "windows", arch: "x64", packages: { "o/app": "Org.App" }, directory: "" } })} />);
    await screen.findByRole("alert");
    expect(screen.getByRole("alert").textContent).toBe(" 来源已暂停此项目的下载，请暂缓安装。");
    expect(within(panel()).queryAllByRole("button")).toEqual([]);
    expect(within(panel()).queryByText(/全部发行版/)).toBeNull();
    expect(document.querySelector(".package-panel .hint")).toBeNull();
  });

  it("an empty file list says so and still offers WinGet; loading and failure offer no WinGet", async () => {
    const answer = deferred<ReleaseInfo>();
    handlers.release = () => answer.promise;
    const machine: Machine = { platform: "windows", arch: "ARM64", packages: { "o/app": "Org.App" }, directory: "" };
    render(<DetailDialog {...props({ machine })} />);
    expect(within(panel()).getByText("Windows · ARM64")).toBeTruthy();
    expect(within(panel()).getByRole("button", { name: "全部发行版" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: /WinGet/ })).toBeNull();
    await act(async () => answer.resolve(release({ assets: [] })));
    expect(within(panel()).getByText("未找到适合这台电脑的下载文件，可查看全部发行版。")).toBeTruthy();
    expect(screen.getByRole("button", { name: "WinGet 安装" })).toBeTruthy();
  });

  it("a failure shows its text unchanged and 重试 loads again", async () => {
    handlers.release = () => Promise.reject("项目不在目录中");
    const machine: Machine = { platform: "windows", arch: "x64", packages: { "o/app": "Org.App" }, directory: "" };
    render(<DetailDialog {...props({ machine })} />);
    await within(panel()).findByText("项目不在目录中");
    expect(screen.queryByRole("button", { name: /WinGet/ })).toBeNull();
    expect(within(panel()).getByRole("button", { name: "全部发行版" })).toBeTruthy();
    handlers.release = () => release();
    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    await screen.findByRole("combobox", { name: "选择发布文件" });
    expect(releaseCalls()).toHaveLength(2);
  });

  it("a new catalogue loads again, and only the newer answer is shown", async () => {
    const first = deferred<ReleaseInfo>();
    const second = deferred<ReleaseInfo>();
    const answers = [first, second];
    handlers.release = () => answers.shift()!.promise;
    const base = props();
    const { rerender } = render(<DetailDialog {...base} />);
    rerender(<DetailDialog {...base} context={{ ...base.context, catalog: { ...base.context.catalog } }} />);
    expect(releaseCalls()).toHaveLength(2);
    await act(async () => second.resolve(release({ assets: [asset("new.exe")] })));
    await act(async () => first.resolve(release({ assets: [asset("old.exe")] })));
    expect(within(panel()).getByText("new.exe")).toBeTruthy();
    expect(within(panel()).queryByText("old.exe")).toBeNull();
  });

  it("a fallback release names the catalogue version", async () => {
    handlers.release = () => release({ fallback: true, tag: "3.1", assets: [asset("a-x64.zip", { digest: SHA })], status: "unscanned" });
    render(<DetailDialog {...props()} />);
    await within(panel()).findByText("未取得最新的 Windows 包，提供 Scoop 目录版本 3.1。");
    expect(within(panel()).getByText("在 Zarnix 内下载会自动校验文件。Palmcat 尚未扫描此项目。")).toBeTruthy();
  });
});

describe("focus", () => {
  it("focuses the primary download button when asked, as soon as the release arrives", async () => {
    render(<DetailDialog {...props({ focusFile: true })} />);
    const button = await screen.findByRole("button", { name: "GitHub 直连" });
    await waitFor(() => expect(document.activeElement).toBe(button));
  });

  it("focuses nothing with an active transfer, which replaces the download buttons", async () => {
    const base = props({ focusFile: true, transfer: queued });
    render(<DetailDialog {...base} />);
    const progress = await screen.findByRole("button", { name: "查看下载进度" });
    expect(screen.queryByRole("button", { name: "GitHub 直连" })).toBeNull();
    expect(document.activeElement).not.toBe(progress);
    fireEvent.click(progress);
    expect(base.shell.downloads).toHaveBeenCalledOnce();
  });
});

describe("downloads", () => {
  it("queues the chosen file, merges the answer and goes to the download centre", async () => {
    const answer = deferred<Transfer>();
    handlers.download = () => answer.promise;
    const base = props();
    render(<DetailDialog {...base} />);
    fireEvent.click(await screen.findByRole("button", { name: "镜像下载" }));
    expect(calls.at(-1)).toEqual({ command: "download", args: { repo: "o/app", name: "App-x64-setup.exe", source: "mirror" } });
    const waiting = screen.getByRole("button", { name: "正在加入队列…" }) as HTMLButtonElement;
    expect(waiting.disabled).toBe(true);
    expect((screen.getByRole("button", { name: "GitHub 直连" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("combobox") as HTMLSelectElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "GitHub 直连" }));
    expect(calls.filter((call) => call.command === "download")).toHaveLength(1);
    await act(async () => answer.resolve(queued));
    expect(base.shell.queued).toHaveBeenCalledWith(queued);
    expect(base.shell.downloads).toHaveBeenCalledOnce();
  });

  it("a refused download shows its text as a toast and leaves the dialog as it was", async () => {
    handlers.download = () => Promise.reject("这个项目已有下载在进行");
    const base = props();
    render(<DetailDialog {...base} />);
    fireEvent.click(await screen.findByRole("button", { name: "GitHub 直连" }));
    await waitFor(() => expect(base.shell.notice).toHaveBeenCalledWith("这个项目已有下载在进行"));
    expect(base.shell.queued).not.toHaveBeenCalled();
    expect(base.shell.downloads).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: "GitHub 直连" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("WinGet confirmation and Escape", () => {
  const machine: Machine = { platform: "windows", arch: "x64", packages: { "o/app": "Org.App" }, directory: "" };

  it("an updatable app confirms an upgrade; Escape first hides the confirmation, then closes", async () => {
    const actions: Actions = {
      platform: "windows", saved: new Set(), installed: { "o/app": "1.0" }, updates: new Set(["o/app"]), busy: new Set(), open: vi.fn(), save: vi.fn(),
    };
    const base = props({ machine, actions });
    render(<DetailDialog {...base} />);
    expect(document.querySelector(".local-version")?.textContent).toBe("已安装 1.0 · 目录中有较新版本");
    fireEvent.click(await screen.findByRole("button", { name: "WinGet 更新" }));
    expect(document.querySelector(".confirmation")?.textContent).toContain("将通过 WinGet 更新 Org.App。以 WinGet 源提供的版本为准，可能需要 Windows 确认。");
    expect(screen.queryByRole("button", { name: "GitHub 直连" })).toBeNull();
    expect(document.querySelector(".mirror-links")).toBeNull();
    expect((screen.getByRole("combobox") as HTMLSelectElement).disabled).toBe(true);

    const dialog = screen.getByRole("dialog");
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(document.querySelector(".confirmation")).toBeNull();
    expect(base.shell.close).not.toHaveBeenCalled();
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(base.shell.close).toHaveBeenCalledOnce();
  });

  it("confirming hands the item to the shell's install", async () => {
    const base = props({ machine });
    render(<DetailDialog {...base} />);
    fireEvent.click(await screen.findByRole("button", { name: "WinGet 安装" }));
    fireEvent.click(screen.getByRole("button", { name: "确认安装" }));
    expect(base.shell.install).toHaveBeenCalledWith(item);
    expect(document.querySelector(".confirmation")).toBeNull();
  });

  it("an installed, current app has no WinGet button", async () => {
    const actions: Actions = {
      platform: "windows", saved: new Set(), installed: { "o/app": "" }, updates: new Set(), busy: new Set(), open: vi.fn(), save: vi.fn(),
    };
    render(<DetailDialog {...props({ machine, actions })} />);
    await screen.findByRole("button", { name: "GitHub 直连" });
    expect(screen.queryByRole("button", { name: /WinGet/ })).toBeNull();
    expect(document.querySelector(".local-version")?.textContent).toBe("已安装 ");
  });

  it("a click on the backdrop closes; a click inside does not", async () => {
    const base = props();
    render(<DetailDialog {...base} />);
    fireEvent.click(await screen.findByRole("button", { name: "GitHub 直连" }).then(() => document.querySelector(".detail-inner")!));
    expect(base.shell.close).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("dialog"));
    expect(base.shell.close).toHaveBeenCalledOnce();
  });
});

describe("mirror box", () => {
  it("copies the mirror address, or shows it for manual copying when the clipboard refuses", async () => {
    const writeText = vi.fn().mockRejectedValueOnce(new Error("denied")).mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const base = props();
    render(<DetailDialog {...base} />);
    await screen.findByText("第三方镜像 gh-proxy.com");
    expect(screen.getByText("查看 SHA-256 校验值")).toBeTruthy();
    expect(document.querySelector(".digest-value")?.textContent).toBe("ab".repeat(32));

    fireEvent.click(screen.getByRole("button", { name: "复制镜像链接" }));
    const field = (await screen.findByRole("textbox", { name: "镜像链接" })) as HTMLInputElement;
    expect(field.value).toBe(MIRROR);
    await waitFor(() => expect(document.activeElement).toBe(field));
    expect(base.shell.notice).toHaveBeenLastCalledWith("无法写入剪贴板，请手动复制镜像链接。");

    fireEvent.click(screen.getByRole("button", { name: "复制镜像链接" }));
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "镜像链接" })).toBeNull());
    expect(writeText).toHaveBeenLastCalledWith(MIRROR);
    expect(base.shell.notice).toHaveBeenLastCalledWith("已复制镜像链接。用其他工具下载后，请自行核对校验值。");
  });
});

describe("screenshots", () => {
  const raw = (name: string) => `https://raw.githubusercontent.com/o/app/main/${name}.png`;
  const withShots = (screenshots: unknown[]) => props({ item: { ...item, screenshots: screenshots as string[] } });

  it("steps through the allowed pictures, wrapping, and drops one that fails", async () => {
    render(<DetailDialog {...withShots([raw("a"), "https://elsewhere.example/b.png", raw("c"), raw("d")])} />);
    const image = () => screen.getByRole("img", { name: /^应用截图/ }) as HTMLImageElement;
    await screen.findByRole("heading", { name: "应用截图" });
    expect(image().src).toBe(raw("a"));
    expect(screen.getByText("1 / 3")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "上一张" }));
    expect(image().src).toBe(raw("d"));
    expect(image().alt).toBe("应用截图 3");
    fireEvent.click(screen.getByRole("button", { name: "下一张" }));
    fireEvent.click(screen.getByRole("button", { name: "下一张" }));
    expect(image().src).toBe(raw("c"));
    expect(image().getAttribute("referrerpolicy")).toBe("no-referrer");
    fireEvent.error(image());
    expect(image().src).toBe(raw("d"));
    expect(screen.getByText("2 / 2")).toBeTruthy();

    const preview = screen.getByTitle("放大截图");
    fireEvent.click(preview);
    expect(preview.className).toBe("preview expanded");
    expect(preview.title).toBe("收起截图");
  });

  it("draws nothing when every picture is disallowed or fails, and no arrows for one", async () => {
    render(<DetailDialog {...withShots([raw("only"), "http://raw.githubusercontent.com/x.png"])} />);
    const image = await screen.findByRole("img", { name: "应用截图 1" });
    expect(screen.queryByRole("button", { name: "下一张" })).toBeNull();
    fireEvent.error(image);
    expect(screen.queryByRole("heading", { name: "应用截图" })).toBeNull();
  });
});
