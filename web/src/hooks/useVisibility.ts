import { useEffect } from "react";

/** Runs `check` now, every `intervalMs` and whenever the page's visibility changes. */
export function useDueCheck(check: () => void, intervalMs: number): void {
  useEffect(() => {
    check();
    const timer = setInterval(check, intervalMs);
    document.addEventListener("visibilitychange", check);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", check);
    };
  }, [check, intervalMs]);
}
