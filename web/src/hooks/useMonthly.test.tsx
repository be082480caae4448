// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MONTHLY_CHECK_MS } from "../lib/monthly";
import type { Issue, Monthly } from "../types";
import { useMonthly } from "./useMonthly";

const NOW = 1_800_000_000;
const HOUR = 3600;
const issue = (number: number, repos: string[]): Issue => ({
  number,
  projects: repos.map((repo) => ({ repo, category: "Go", summary: "简介。" })),
});
const monthly = (checked: number, issues: Issue[] = [issue(128, ["a/one"])]): Monthly => ({ checked, issues });

interface Call {
  command: string;
  args: Record<string, unknown>;
  settle: (value: unknown, ok?: boolean) => void;
}
let visibility: DocumentVisibilityState;
let calls: Call[];
let notices: string[];
const notice = (text: string) => notices.push(text);
const of = (command: string) => calls.filter((call) => call.command === command);
const flush = () => act(async () => {});

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW * 1000);
  visibility = "visible";
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
  calls = [];
  notices = [];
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
  vi.useRealTimers();
  delete window.__ZARNIX__;
});

describe("monthly refresh", () => {
  it("waits a day after checked: not at start 23 hours on, then once from the hourly check", async () => {
    renderHook(() => useMonthly(monthly(NOW - 23 * HOUR), [], notice));
    expect(of("refresh_monthly")).toHaveLength(0);
    act(() => vi.advanceTimersByTime(MONTHLY_CHECK_MS - 1));
    expect(of("refresh_monthly")).toHaveLength(0);
    act(() => vi.advanceTimersByTime(1));
    expect(of("refresh_monthly")).toHaveLength(1);
    // Still running at the next hour: no second call.
    act(() => vi.advanceTimersByTime(MONTHLY_CHECK_MS));
    expect(of("refresh_monthly")).toHaveLength(1);
  });

  it("waits while hidden and checks when the window is shown", () => {
    visibility = "hidden";
    renderHook(() => useMonthly(monthly(0), [], notice));
    act(() => vi.advanceTimersByTime(3 * MONTHLY_CHECK_MS));
    expect(of("refresh_monthly")).toHaveLength(0);
    visibility = "visible";
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(of("refresh_monthly")).toHaveLength(1);
  });

  it("an automatic failure only warns, keeps the issues and tries again at the next check", async () => {
    const initial = monthly(0);
    const { result } = renderHook(() => useMonthly(initial, [], notice));
    expect(result.current.busy).toBe(true);
    await act(async () => of("refresh_monthly")[0]!.settle("连接失败，请检查网络后重试", false));
    expect(result.current).toMatchObject({ busy: false, warning: "更新失败，正在显示本地月刊" });
    expect(result.current.issues.map((i) => i.number)).toEqual([128]);
    expect(notices).toEqual([]);
    act(() => vi.advanceTimersByTime(MONTHLY_CHECK_MS));
    expect(of("refresh_monthly")).toHaveLength(2);
  });

  it.each([
    ["success", true, "月刊已同步至第 130 期", ""],
    ["failure", false, "月刊同步失败，已保留本地内容。本期项目列表不完整，已保留本地内容", "更新失败，正在显示本地月刊"],
  ])("a user refresh that ends in %s toasts", async (_name, ok, toast, warning) => {
    const { result } = renderHook(() => useMonthly(monthly(NOW - HOUR), [], notice));
    act(() => result.current.refresh(true));
    act(() => result.current.refresh(true));
    expect(of("refresh_monthly")).toHaveLength(1);
    const fresh = monthly(NOW, [issue(130, ["n/new"]), issue(129, ["n/older"]), issue(128, ["a/one"])]);
    await act(async () => of("refresh_monthly")[0]!.settle(ok ? fresh : "本期项目列表不完整，已保留本地内容", ok));
    expect(notices).toEqual([toast]);
    expect(result.current.warning).toBe(warning);
    expect(result.current.issues[0]!.number).toBe(ok ? 130 : 128);
  });

  it("a success clears an earlier warning and restarts the due check from the new checked", async () => {
    const { result } = renderHook(() => useMonthly(monthly(0), [], notice));
    await act(async () => of("refresh_monthly")[0]!.settle("失败", false));
    act(() => vi.advanceTimersByTime(MONTHLY_CHECK_MS));
    await act(async () => of("refresh_monthly")[1]!.settle(monthly(NOW + HOUR)));
    expect(result.current.warning).toBe("");
    act(() => vi.advanceTimersByTime(23 * MONTHLY_CHECK_MS));
    expect(of("refresh_monthly")).toHaveLength(2);
    act(() => vi.advanceTimersByTime(MONTHLY_CHECK_MS));
    expect(of("refresh_monthly")).toHaveLength(3);
  });
});

describe("monthly icons", () => {
  const repos = (n: number, prefix = "o") => Array.from({ length: n }, (_, i) => `${prefix}/r${i}`);

  it("asks for twenty missing icons as 8, 8 and 4, strictly one call after another", async () => {
    const names = repos(20);
    const { result } = renderHook(() => useMonthly(monthly(NOW, [issue(129, names.slice(0, 12)), issue(128, names.slice(12))]), [], notice));
    const icons = () => of("monthly_icons");
    expect(icons().map((c) => c.args.repos)).toEqual([names.slice(0, 8)]);
    await act(async () => icons()[0]!.settle({ "O/R0": "AAA", "o/r3": "BBB" }));
    expect(icons().map((c) => c.args.repos)).toEqual([names.slice(0, 8), names.slice(8, 16)]);
    expect(result.current.icons).toEqual({ "o/r0": "AAA", "o/r3": "BBB" });
    // A failed batch counts as empty and the run goes on.
    await act(async () => icons()[1]!.settle("数据暂时不可用", false));
    expect(icons().map((c) => c.args.repos)).toEqual([names.slice(0, 8), names.slice(8, 16), names.slice(16)]);
    await act(async () => icons()[2]!.settle({}));
    await flush();
    expect(icons()).toHaveLength(3);
    expect(result.current.icons).toEqual({ "o/r0": "AAA", "o/r3": "BBB" });
    expect(notices).toEqual([]);
  });

  it("new issues abandon the run in flight and ask only for what is still missing", async () => {
    const old = repos(10, "old");
    const { result } = renderHook(() => useMonthly(monthly(NOW - 25 * HOUR, [issue(128, old)]), [], notice));
    const icons = () => of("monthly_icons");
    await act(async () => icons()[0]!.settle({ "old/r0": "ZERO" }));
    expect(icons()).toHaveLength(2);
    // The refresh brings one new project while the second batch is in flight.
    await act(async () => of("refresh_monthly")[0]!.settle(monthly(NOW, [issue(129, ["new/one"]), issue(128, old)])));
    const fresh = ["new/one", ...old.slice(1)];
    expect(icons().map((c) => c.args.repos)).toEqual([old.slice(0, 8), old.slice(8), fresh.slice(0, 8)]);
    await act(async () => icons()[1]!.settle({ "old/r8": "DROPPED" }));
    expect(icons()).toHaveLength(3);
    await act(async () => icons()[2]!.settle({ "new/one": "NEW" }));
    expect(icons().map((c) => c.args.repos)).toHaveLength(4);
    expect(icons()[3]!.args.repos).toEqual(fresh.slice(8));
    await act(async () => icons()[3]!.settle({}));
    await flush();
    expect(result.current.icons).toEqual({ "old/r0": "ZERO", "new/one": "NEW" });
    expect(icons()).toHaveLength(4);
  });

  it("unmounting drops the answer in flight and sends no further batch", async () => {
    const { unmount } = renderHook(() => useMonthly(monthly(NOW, [issue(128, repos(9))]), [], notice));
    unmount();
    await act(async () => of("monthly_icons")[0]!.settle({ "o/r0": "AAA" }));
    expect(of("monthly_icons")).toHaveLength(1);
  });
});

describe("monthly pages", () => {
  it("opens the issue with a null repository, and toasts a failure", async () => {
    const { result } = renderHook(() => useMonthly(monthly(NOW), [], notice));
    act(() => result.current.visit(128));
    act(() => result.current.visit(128, "a/one"));
    expect(of("open_monthly").map((c) => c.args)).toEqual([
      { number: 128, repo: null },
      { number: 128, repo: "a/one" },
    ]);
    await act(async () => of("open_monthly")[1]!.settle("本期未收录该仓库", false));
    expect(notices).toEqual(["本期未收录该仓库"]);
  });
});
