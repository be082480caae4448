// @vitest-environment jsdom
import { act, cleanup, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ChartStatus } from "../components/ChartStatus";
import type { Charts } from "../types";
import { CHART_CHECK_MS, useCharts } from "./useCharts";

const NOW = 1_800_000_000;
const charts = (over: Partial<Charts> = {}): Charts => ({ entries: {}, checked: 0, next: 0, warning: "", ...over });

let visibility: DocumentVisibilityState;
let answers: { manual: boolean; settle: (value: Charts | string, ok?: boolean) => void }[];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW * 1000);
  visibility = "visible";
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
  answers = [];
  window.__ZARNIX__ = {
    invoke: (command, args) =>
      new Promise((resolve, reject) => {
        expect(command).toBe("refresh_charts");
        answers.push({ manual: (args as { manual: boolean }).manual, settle: (value, ok = true) => (ok ? resolve(value) : reject(value)) });
      }),
    listen: async () => () => {},
  };
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__ZARNIX__;
});

const flush = () => act(async () => {});

describe("chart store", () => {
  it("refreshes at start when due, one at a time, and keeps its data on failure", async () => {
    const initial = charts();
    const { result } = renderHook(() => useCharts(initial));
    expect(answers.map((a) => a.manual)).toEqual([false]);
    expect(result.current.busy).toBe(true);
    act(() => result.current.refresh(true));
    expect(answers).toHaveLength(1);

    await act(async () => answers[0]!.settle("GitHub 暂时限流", false));
    expect(result.current).toMatchObject({ busy: false, error: "刷新失败，已保留本地排行", data: initial });

    // Still due (nothing changed), so the next check tries again.
    act(() => vi.advanceTimersByTime(CHART_CHECK_MS));
    expect(answers).toHaveLength(2);
    const fresh = charts({ checked: NOW, next: NOW + 65 });
    await act(async () => answers[1]!.settle(fresh));
    expect(result.current).toMatchObject({ busy: false, error: "", data: fresh });
  });

  it.each([
    ["next in the future", charts({ next: NOW + 100, checked: NOW - 1000 }), false],
    ["checked under 300 s ago", charts({ next: NOW - 10, checked: NOW - 200 }), false],
    ["both passed", charts({ next: NOW - 10, checked: NOW - 300 }), true],
  ])("with %s the automatic check refreshes: %s", (_name, data, refreshes) => {
    renderHook(() => useCharts(data));
    expect(answers.length > 0).toBe(refreshes);
  });

  it("never refreshes a hidden window, and starts at once when it is shown", () => {
    visibility = "hidden";
    renderHook(() => useCharts(charts()));
    act(() => vi.advanceTimersByTime(3 * CHART_CHECK_MS));
    expect(answers).toHaveLength(0);
    visibility = "visible";
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(answers).toHaveLength(1);
  });
});

describe("chart status button", () => {
  it("waits for next, then re-enables by itself", async () => {
    const data = charts({ checked: NOW - 400, next: NOW + 2 });
    function Harness() {
      return <ChartStatus chart={useCharts(data)} items={[]} />;
    }
    render(<Harness />);
    const button = screen.getByRole("button", { name: "刷新热榜" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe("为避免 GitHub 限流，稍后可再次刷新");
    act(() => vi.advanceTimersByTime(2000));
    expect(button.disabled).toBe(true);
    act(() => vi.advanceTimersByTime(100));
    await flush();
    expect(button.title).toBe("从 GitHub 更新星标");
    expect(button.disabled).toBe(false);
    act(() => button.click());
    expect(answers.map((a) => a.manual)).toEqual([true]);
    // A running refresh disables the button, which then explains why.
    expect(button.disabled).toBe(true);
    expect(button.title).toBe("为避免 GitHub 限流，稍后可再次刷新");
    await act(async () => answers[0]!.settle(charts({ checked: NOW, next: NOW - 1 })));
    expect(button.disabled).toBe(false);
    expect(button.title).toBe("从 GitHub 更新星标");
  });
});
