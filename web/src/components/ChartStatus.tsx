import { RefreshCw } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import type { ChartStore } from "../hooks/useCharts";
import type { DisplayItem } from "../lib/catalog";
import { canRefreshNow, chartStatusText } from "../lib/charts";
import "./ChartStatus.css";

export function ChartStatus({ chart, items }: { chart: ChartStore; items: readonly DisplayItem[] }) {
  const { data, busy, error } = chart;
  const repos = useMemo(() => items.map((item) => item.fullName), [items]);
  const [, redraw] = useState(0);

  // Re-enable the button by itself once `next` has passed.
  useEffect(() => {
    const wait = data.next * 1000 - Date.now();
    if (wait <= 0) return;
    const timer = setTimeout(() => redraw((n) => n + 1), wait + 100);
    return () => clearTimeout(timer);
  }, [data.next]);

  const disabled = busy || !canRefreshNow(data, Date.now());
  return (
    <div className="chart-status">
      <span role="status" className="muted small">
        {chartStatusText(data, repos, busy, error)}
      </span>
      <button
        type="button"
        className="link"
        disabled={disabled}
        title={disabled ? "为避免 GitHub 限流，稍后可再次刷新" : "从 GitHub 更新星标"}
        onClick={() => chart.refresh(true)}
      >
        <RefreshCw size={15} className={busy ? "spin" : undefined} aria-hidden />
        刷新热榜
      </button>
    </div>
  );
}
