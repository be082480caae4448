import { type RefObject, useLayoutEffect, useRef } from "react";

/**
 * The focus after a "load more" button: it moves to the first tile that the
 * press brought, once that tile is drawn, so it neither stays behind the new
 * rows nor falls to the page when the button goes. `count` is the number of
 * tiles drawn in the grid that `grid` holds; `more` runs the press's `show`.
 */
export function useMoreFocus(count: number): { grid: RefObject<HTMLDivElement | null>; more: (show: () => void) => void } {
  const grid = useRef<HTMLDivElement>(null);
  const first = useRef<number | null>(null);
  useLayoutEffect(() => {
    const index = first.current;
    // Any other change of the grid (a new filter) forgets the press.
    first.current = null;
    if (index === null || count <= index) return;
    const tile = grid.current?.children[index];
    // A tile is a button itself, or holds its main button first.
    const target = tile instanceof HTMLButtonElement ? tile : tile?.querySelector("button");
    target?.focus();
  }, [count]);
  return {
    grid,
    more: (show) => {
      first.current = count;
      show();
    },
  };
}
