import type { Actions, PageId } from "../appTypes";
import { AppGrid } from "../components/AppGrid";
import { FeatureCarousel } from "../components/FeatureCarousel";
import { ProjectGrid } from "../components/ProjectGrid";
import { Shelf } from "../components/Shelf";
import { pickLists } from "../data/featured";
import type { MonthlyStore } from "../hooks/useMonthly";
import type { DisplayItem } from "../lib/catalog";
import { searchApps } from "../lib/search";

interface ExploreProps {
  items: readonly DisplayItem[];
  index: ReadonlyMap<string, DisplayItem>;
  actions: Actions;
  go: (page: PageId) => void;
  monthly: MonthlyStore;
}

export function pickedItems(platform: string, index: ReadonlyMap<string, DisplayItem>): DisplayItem[] {
  const list = pickLists[platform as keyof typeof pickLists] ?? [];
  return list.flatMap((repo) => {
    const item = index.get(repo);
    return item ? [item] : [];
  });
}

export function ExplorePage({ items, index, actions, go, monthly }: ExploreProps) {
  const picks = pickedItems(actions.platform, index);
  const newest = monthly.issues[0];
  return (
    <>
      <FeatureCarousel index={index} actions={actions} />
      {picks.length > 0 ? (
        <Shelf title="精选应用" action={() => go("picks")}>
          <AppGrid items={picks.slice(0, 6)} actions={actions} />
        </Shelf>
      ) : null}
      {newest ? (
        <Shelf title={`HelloGitHub · 第 ${newest.number} 期`} action={() => go("monthly")}>
          <ProjectGrid projects={newest.projects.slice(0, 4)} actions={actions} monthly={monthly} />
        </Shelf>
      ) : null}
      <Shelf title="热门排行" action={() => go("charts")}>
        <AppGrid items={searchApps(items, "", "stars").slice(0, 6)} actions={actions} ranked />
      </Shelf>
      <Shelf title="近期活跃" action={() => go("recent")}>
        <AppGrid items={searchApps(items, "", "recent").slice(0, 6)} actions={actions} />
      </Shelf>
    </>
  );
}
