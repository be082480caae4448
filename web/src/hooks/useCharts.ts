import { useCallback, useRef, useState } from "react";
import { commands } from "../commands";
import { CHART_REFRESH_FAILED, isChartDue } from "../lib/charts";
import type { Charts } from "../types";
import { useDueCheck } from "./useVisibility";

export const CHART_CHECK_MS = 30_000;

export interface ChartStore {
  data: Charts;
  busy: boolean;
  error: string;
  refresh: (manual?: boolean) => void;
}

export function useCharts(initial: Charts): ChartStore {
  const [data, setData] = useState(initial);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const running = useRef(false);

  const refresh = useCallback((manual = false) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    commands
      .refreshCharts(manual)
      .then(
        (answer) => {
          setData(answer);
          setError("");
        },
        () => setError(CHART_REFRESH_FAILED),
      )
      .finally(() => {
        running.current = false;
        setBusy(false);
      });
  }, []);

  // Rebuilt whenever the data changes, which restarts the due check.
  const check = useCallback(() => {
    if (document.visibilityState === "visible" && isChartDue(data, Date.now())) refresh(false);
  }, [data, refresh]);
  useDueCheck(check, CHART_CHECK_MS);

  return { data, busy, error, refresh };
}
