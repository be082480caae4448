// @vitest-environment jsdom
import { cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { fitInView, stagedLength, useStaged } from "./useStaged";

afterEach(cleanup);

const names = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `app${from + i}`);
const same = (name: string) => name;

describe("stagedLength", () => {
  it.each([
    ["nothing drawn: the budget", names(0, 30), [], 12, 12],
    ["drawn keys are free", names(0, 30), names(0, 10), 12, 22],
    ["drawn keys after the budget still stop at the next new one", [...names(0, 12), ...names(50, 60)], names(50, 60), 12, 22],
    ["a new key past the budget ends the start", [...names(50, 52), ...names(0, 20), "app51"], names(50, 52), 3, 5],
    ["a short list is drawn whole", names(0, 5), [], 12, 5],
    ["no budget: only the drawn start", [...names(0, 3), "new", ...names(3, 6)], names(0, 6), 0, 3],
  ])("%s", (_, keys, drawn, budget, expected) => {
    expect(stagedLength(keys, new Set(drawn), budget)).toBe(expected);
  });
});

describe("useStaged", () => {
  it("stages each new list against the tiles of the last one, then draws it whole once settled", () => {
    const first = names(0, 40);
    const view = renderHook(({ list, settled }) => useStaged(list, 36, same, 12, settled), {
      initialProps: { list: first, settled: false },
    });
    expect(view.result.current).toEqual({ count: 12, fresh: 12 });
    // Drawn again before it settles (another state of the page changed):
    // the tiles drawn meanwhile do not open the budget a second time.
    view.rerender({ list: first, settled: false });
    expect(view.result.current.count).toBe(12);
    view.rerender({ list: first, settled: true });
    expect(view.result.current).toEqual({ count: 36, fresh: 24 });

    // The next key keeps app20..35 behind six new ones: drawn up to the
    // twelfth new tile, app41.
    const next = [...names(100, 106), ...names(20, 60)];
    view.rerender({ list: next, settled: false });
    expect(view.result.current).toEqual({ count: 28, fresh: 12 });

    const other = names(200, 260);
    view.rerender({ list: other, settled: false });
    expect(view.result.current).toEqual({ count: 12, fresh: 12 });
  });

  it("never draws past the limit", () => {
    const view = renderHook(({ limit }) => useStaged(names(0, 8), limit, same, 12, false), { initialProps: { limit: 5 } });
    expect(view.result.current.count).toBe(5);
  });
});

describe("fitInView", () => {
  it.each([
    ["rows from the grid's top to the window's bottom, a cut row counted", 3, 82, 205, 830, 24],
    ["a grid scrolled up counts from the window's top", 3, 82, -400, 830, 33],
    ["a grid below the window still gets its first row", 2, 100, 900, 830, 2],
    ["no layout yet: the two rows of before", 0, 0, 0, 830, 6],
  ])("%s", (_, columns, rowHeight, top, height, expected) => {
    expect(fitInView(columns, rowHeight, top, height)).toBe(expected);
  });
});
