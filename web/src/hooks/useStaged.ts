import { startTransition, useEffect, useRef } from "react";

interface TaskScheduler {
  postTask(task: () => void, options: { priority: "background" }): Promise<unknown>;
}

// Runs `run` as a transition after the next frame is drawn, behind any other
// work the page has queued: it only adds what that frame left out. Run from
// the frame's own animation callback, it would hold the frame (and the next
// key) until done, and waiting for a second frame asks for a frame that
// nothing else needs. A cancelled task still runs, and does nothing: aborting
// it would cost the key that cancels it an exception with its stack.
export function afterFirstFrame(run: () => void): () => void {
  let cancelled = false;
  const later = () => {
    if (!cancelled) startTransition(run);
  };
  const queue = () => {
    if (cancelled) return;
    const scheduler = (globalThis as { scheduler?: TaskScheduler }).scheduler;
    if (scheduler?.postTask) {
      scheduler.postTask(later, { priority: "background" }).catch(() => {});
    } else {
      const channel = new MessageChannel();
      channel.port1.onmessage = later;
      channel.port2.postMessage(null);
    }
  };
  if (typeof requestAnimationFrame !== "function") {
    const timer = setTimeout(later, 0);
    return () => clearTimeout(timer);
  }
  const frame = requestAnimationFrame(queue);
  return () => {
    cancelled = true;
    cancelAnimationFrame(frame);
  };
}

/** The longest start of `keys` holding at most `budget` keys that are not in `drawn`. */
export function stagedLength(keys: readonly string[], drawn: ReadonlySet<string>, budget: number): number {
  let fresh = 0;
  for (let i = 0; i < keys.length; i++) {
    if (drawn.has(keys[i]!)) continue;
    if (fresh === budget) return i;
    fresh++;
  }
  return keys.length;
}

export interface Staged {
  /** How many of the list to draw now. */
  count: number;
  /** How many of those were not on the page before. */
  fresh: number;
}

/**
 * How many tiles of `list` (up to `limit`) a grid draws: while `settled` is
 * false, a list it has not drawn yet gets at most `budget` tiles that were
 * not on the page in the last frame; the tiles already there cost no new
 * elements and are kept. Building every new tile of a key in the search box
 * inside that key's frame costs more than the frame has.
 */
export function useStaged<T>(
  list: readonly T[],
  limit: number,
  keyOf: (item: T) => string,
  budget: number,
  settled: boolean,
): Staged {
  const drawn = useRef<ReadonlySet<string>>(new Set());
  // Worked out once per list, against the tiles drawn before it came.
  const plan = useRef<{ list: readonly T[]; keys: string[]; length: number } | null>(null);
  if (plan.current?.list !== list) {
    const keys = list.map(keyOf);
    plan.current = { list, keys, length: stagedLength(keys, drawn.current, budget) };
  }
  const { keys, length } = plan.current;
  const count = Math.min(limit, keys.length, settled ? Infinity : length);
  let fresh = 0;
  for (let i = 0; i < count; i++) if (!drawn.current.has(keys[i]!)) fresh++;
  useEffect(() => {
    drawn.current = new Set(keys.slice(0, count));
  }, [keys, count]);
  return { count, fresh };
}

// How many tiles the window showed of the last grid laid out, from its
// columns, its first row's height and its top: the first frame of a new list
// draws that many new tiles, so it shows every tile in view and only what is
// below the fold follows. Before any grid was laid out, `FIRST_FRAME_TILES`.
const FIRST_FRAME_TILES = 6;
let inView: number | null = null;

export function tilesInView(): number {
  return inView ?? FIRST_FRAME_TILES;
}

/** The tiles in view of `columns` columns of rows `rowHeight` apart from `top`, in a window `height` high. */
export function fitInView(columns: number, rowHeight: number, top: number, height: number): number {
  if (!(columns > 0) || !(rowHeight > 0)) return FIRST_FRAME_TILES;
  const rows = Math.max(1, Math.ceil((height - Math.max(0, top)) / rowHeight));
  return columns * rows;
}

/**
 * Notes after each layout of `grid` that changed its size or the window's how
 * many of its tiles fit in the window; answers the function that stops it.
 * The observer's callback runs after layout, so its reads cost no layout of
 * their own.
 */
export function watchTilesInView(grid: HTMLElement): () => void {
  if (typeof ResizeObserver === "undefined") return () => {};
  const observer = new ResizeObserver(() => {
    const first = grid.firstElementChild;
    if (!first) return;
    const style = getComputedStyle(grid);
    const columns = style.gridTemplateColumns.split(" ").filter(Boolean).length;
    const gap = Number.parseFloat(style.rowGap) || 0;
    const row = first.getBoundingClientRect();
    inView = fitInView(columns, row.height + gap, row.top, window.innerHeight);
  });
  observer.observe(grid);
  observer.observe(document.documentElement);
  return () => observer.disconnect();
}
