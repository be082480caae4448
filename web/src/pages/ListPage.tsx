import { ChevronDown, ExternalLink, SlidersHorizontal } from "lucide-react";
import { startTransition, useEffect, useMemo, useState } from "react";
import type { Actions, ListPageId } from "../appTypes";
import { failureText } from "../bridge";
import { commands } from "../commands";
import { AppGrid } from "../components/AppGrid";
import { ChartStatus } from "../components/ChartStatus";
import { EmptyState } from "../components/EmptyState";
import { MonthlySearchShelf } from "../components/ProjectGrid";
import { LIST_TITLES } from "../data/featured";
import type { ChartStore } from "../hooks/useCharts";
import type { MonthlyStore } from "../hooks/useMonthly";
import { CATEGORY_IDS, CATEGORY_LABELS } from "../lib/categories";
import type { DisplayItem } from "../lib/catalog";
import { platformName } from "../lib/format";
import { searchApps, searchMonthly, type SortMode } from "../lib/search";
import { pickedItems } from "./ExplorePage";

export const LIST_PAGE_SIZE = 36;
// A page's first frame draws this many tiles (a screenful) and the rest in
// the frames after it, so the first key in the search box shows its results
// at once.
const FIRST_BATCH = 12;

// Runs `run` as a transition once the first frame is drawn: started from
// that frame's own animation callback, its work would be queued ahead of
// the frame's end and hold the page (and the next key) until it is done.
function afterFirstFrame(run: () => void): () => void {
  if (typeof requestAnimationFrame !== "function") {
    const timer = setTimeout(run, 0);
    return () => clearTimeout(timer);
  }
  let frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(() => startTransition(run));
  });
  return () => cancelAnimationFrame(frame);
}

interface ListPageProps {
  chart: ChartStore;
  monthly: MonthlyStore;
  items: readonly DisplayItem[];
  actions: Actions;
  page: ListPageId;
  text: string;
  notice: (text: string) => void;
}

export function ListPage({ chart, monthly, items, actions, page, text, notice }: ListPageProps) {
  const [group, setGroup] = useState("");
  const [sort, setSort] = useState<SortMode>("stars");
  const [shown, setShown] = useState(LIST_PAGE_SIZE);
  const [complete, setComplete] = useState(false);
  useEffect(() => afterFirstFrame(() => setComplete(true)), []);
  const drawn = complete ? shown : Math.min(shown, FIRST_BATCH);

  const filtered = useMemo(
    () => (group ? items.filter((item) => (item.groups as string[]).includes(group)) : items),
    [items, group],
  );
  const list = useMemo(() => {
    if (page === "picks") {
      const byName = new Map(filtered.map((item) => [item.fullName, item]));
      return pickedItems(actions.platform, byName);
    }
    return searchApps(filtered, page === "search" ? text : "", page === "recent" ? "recent" : sort);
  }, [filtered, page, text, sort, actions.platform]);
  const projects = useMemo(
    () => (page === "search" && !group ? searchMonthly(monthly.issues, text, list) : []),
    [page, group, monthly.issues, text, list],
  );

  const changeGroup = (value: string) => {
    setGroup(value);
    setShown(LIST_PAGE_SIZE);
  };
  const changeSort = (value: SortMode) => {
    setSort(value);
    setShown(LIST_PAGE_SIZE);
  };

  return (
    <>
      <div className="title-row">
        <h1>
          {LIST_TITLES[page]} <small>{list.length + projects.length}</small>
        </h1>
        {page === "search" ? (
          <button
            type="button"
            className="link"
            onClick={() => commands.searchGithub(text).catch((reason: unknown) => notice(failureText(reason)))}
          >
            在 GitHub 搜索 <ExternalLink size={15} aria-hidden />
          </button>
        ) : null}
        {page === "apps" ? <span className="muted">{platformName(actions.platform)}</span> : null}
        {page === "charts" ? <ChartStatus chart={chart} items={items} /> : null}
      </div>
      {page === "charts" ? <p className="caption muted">按 GitHub 星标数排序，在前台每 5 分钟自动刷新。</p> : null}
      {page !== "picks" ? (
        <div className="filters">
          <label className="select">
            <SlidersHorizontal size={16} aria-hidden />
            <select aria-label="应用分类" value={group} onChange={(event) => changeGroup(event.target.value)}>
              <option value="">全部分类</option>
              {CATEGORY_IDS.map((id) => (
                <option key={id} value={id}>
                  {CATEGORY_LABELS[id]}
                </option>
              ))}
            </select>
          </label>
          {page === "apps" || page === "search" ? (
            <label className="select">
              <select aria-label="排序" value={sort} onChange={(event) => changeSort(event.target.value as SortMode)}>
                <option value="stars">{page === "search" ? "相关度优先" : "最受欢迎"}</option>
                <option value="recent">最近活跃</option>
                <option value="name">名称排序</option>
              </select>
            </label>
          ) : null}
        </div>
      ) : null}
      {list.length > 0 ? (
        <AppGrid items={list.slice(0, drawn)} actions={actions} ranked={page === "charts"} group={group} />
      ) : projects.length === 0 ? (
        <EmptyState
          search
          title="没有找到匹配的应用"
          detail={group ? "试试其他分类或选择全部分类。" : "可以换个关键词，或在 GitHub 上继续搜索。"}
        />
      ) : null}
      {list.length > shown ? (
        <button type="button" className="secondary more" onClick={() => setShown((n) => n + LIST_PAGE_SIZE)}>
          加载更多 <ChevronDown size={16} aria-hidden />
        </button>
      ) : null}
      {projects.length > 0 && complete ? <MonthlySearchShelf text={text} projects={projects} actions={actions} monthly={monthly} /> : null}
    </>
  );
}
