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
