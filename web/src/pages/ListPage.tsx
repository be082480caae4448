import { ChevronDown, ExternalLink, SlidersHorizontal } from "lucide-react";
import { type ReactElement, useCallback, useEffect, useMemo, useRef, useState } from "react";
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
import { useMoreFocus } from "../hooks/useMoreFocus";
import { afterFirstFrame, tilesInView, useStaged, watchTilesInView } from "../hooks/useStaged";
import { CATEGORY_IDS, CATEGORY_LABELS } from "../lib/categories";
import type { DisplayItem } from "../lib/catalog";
import { platformName } from "../lib/format";
import { appMatcher, monthlyMatcher, searchApps, searchMonthly, type SortMode } from "../lib/search";
import { pickedItems } from "./ExplorePage";

export const LIST_PAGE_SIZE = 36;

const appKey = (item: DisplayItem) => item.fullName;

// The same elements on every draw, so a key in the search box does not
// build them again.
const GITHUB_ICON = <ExternalLink size={15} aria-hidden />;
const FILTER_ICON = <SlidersHorizontal size={16} aria-hidden />;
const MORE_ICON = <ChevronDown size={16} aria-hidden />;
const CATEGORY_OPTIONS = (
  <>
    <option value="">全部分类</option>
    {CATEGORY_IDS.map((id) => (
      <option key={id} value={id}>
        {CATEGORY_LABELS[id]}
      </option>
    ))}
  </>
);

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
  // Kept for the life of the page: each key in the search box looks only
  // through the last key's matches when it narrows them.
  const [matchers] = useState(() => ({ apps: appMatcher(), monthly: monthlyMatcher() }));

  const filtered = useMemo(
    () => (group ? items.filter((item) => (item.groups as string[]).includes(group)) : items),
    [items, group],
  );
  const list = useMemo(() => {
    if (page === "picks") {
      const byName = new Map(filtered.map((item) => [item.fullName, item]));
      return pickedItems(actions.platform, byName);
    }
    return searchApps(filtered, page === "search" ? text : "", page === "recent" ? "recent" : sort, matchers.apps);
  }, [filtered, page, text, sort, actions.platform, matchers]);
  const projects = useMemo(
    () => (page === "search" && !group ? searchMonthly(monthly.issues, text, list, matchers.monthly) : []),
    [page, group, monthly.issues, text, list, matchers],
  );

  // The search text whose results are drawn in full: the page's first list
  // and the list of each new text are staged until their first frame is
  // drawn, a new order or category is drawn at once.
  const [settled, setSettled] = useState<string | null>(null);
  const complete = settled === text;
  useEffect(() => (complete ? undefined : afterFirstFrame(() => setSettled(text))), [complete, text]);
  // The first frame of a new list (the page's own, or a key in the search
  // box) builds at most as many new tiles as fit in the window, and the shelf
  // only what room in view the tiles leave; what lies below the fold follows
  // in the frames after it.
  const budget = tilesInView();
  const tiles = useStaged(list, shown, appKey, budget, complete);
  const focus = useMoreFocus(tiles.count);
  const grid = useCallback((element: HTMLDivElement | null) => {
    focus.grid.current = element;
    return element ? watchTilesInView(element) : undefined;
  }, [focus.grid]);
  // The shelf below waits while app tiles are still to come, so it does not
  // jump down when they do. It waits hidden, with the tiles it had: taking
  // it down and building it again would cost a key that brings new apps
  // the removal of a few hundred elements, and its follow-up their rebuild.
  const shelf = projects.length > 0 && tiles.count === Math.min(shown, list.length);
  const heldShelf = useRef<ReactElement | null>(null);
  if (shelf) {
    heldShelf.current = (
      <MonthlySearchShelf
        text={text}
        projects={projects}
        actions={actions}
        monthly={monthly}
        budget={Math.max(0, budget - tiles.count)}
        settled={complete}
      />
    );
  } else if (projects.length === 0) {
    heldShelf.current = null;
  }

  // The same elements while only the search text changes, so a key in the
  // search box does not set the selections again.
  const filters = useMemo(() => {
    if (page === "picks") return null;
    const changeGroup = (value: string) => {
      setGroup(value);
      setShown(LIST_PAGE_SIZE);
    };
    const changeSort = (value: SortMode) => {
      setSort(value);
      setShown(LIST_PAGE_SIZE);
    };
    return (
      <div className="filters">
        <label className="select">
          {FILTER_ICON}
          <select aria-label="应用分类" value={group} onChange={(event) => changeGroup(event.target.value)}>
            {CATEGORY_OPTIONS}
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
    );
  }, [page, group, sort]);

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
            在 GitHub 搜索 {GITHUB_ICON}
          </button>
        ) : null}
        {page === "apps" ? <span className="muted">{platformName(actions.platform)}</span> : null}
        {page === "charts" ? <ChartStatus chart={chart} items={items} /> : null}
      </div>
      {page === "charts" ? <p className="caption muted">按 GitHub 星标数排序，在前台每 5 分钟自动刷新。</p> : null}
      {filters}
      {list.length > 0 ? (
        <AppGrid
          ref={grid}
          items={list.slice(0, tiles.count)}
          actions={actions}
          ranked={page === "charts"}
          group={group}
        />
      ) : projects.length === 0 ? (
        <EmptyState
          search
          title="没有找到匹配的应用"
          detail={group ? "试试其他分类或选择全部分类。" : "可以换个关键词，或在 GitHub 上继续搜索。"}
        />
      ) : null}
      {list.length > shown ? (
        <button type="button" className="secondary more" onClick={() => focus.more(() => setShown((n) => n + LIST_PAGE_SIZE))}>
          加载更多 {MORE_ICON}
        </button>
      ) : null}
      {heldShelf.current ? (
        <div className={shelf ? "shelf-slot" : "shelf-slot waiting"}>
          {heldShelf.current}
        </div>
      ) : null}
    </>
  );
}
