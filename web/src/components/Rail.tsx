import { BookOpen, ChartColumn, Compass, Download, Heart, LayoutGrid, Library, Settings, type LucideIcon } from "lucide-react";
import { memo } from "react";
import type { PageId, RailPage } from "../appTypes";
import "./Rail.css";

const ENTRIES: { id: RailPage; label: string; icon: LucideIcon }[] = [
  { id: "explore", label: "发现", icon: Compass },
  { id: "apps", label: "应用分类", icon: LayoutGrid },
  { id: "charts", label: "热门排行", icon: ChartColumn },
  { id: "monthly", label: "每月精选", icon: BookOpen },
  { id: "saved", label: "我的收藏", icon: Heart },
  { id: "downloads", label: "下载中心", icon: Download },
  { id: "library", label: "软件库", icon: Library },
  { id: "settings", label: "设置", icon: Settings },
];

interface RailProps {
  highlighted: PageId;
  go: (page: PageId) => void;
  downloads: number;
  library: number;
  settings: number;
}

// Drawn again only when its own inputs change, not on every key in the
// search box.
export const Rail = memo(function Rail({ highlighted, go, downloads, library, settings }: RailProps) {
  const badges: Partial<Record<RailPage, number>> = { downloads, library, settings };
  return (
    <aside className="rail">
      <button type="button" className="brand" aria-label="Zarnix 首页" onClick={() => go("explore")}>
        <img src="/zarnix.svg" alt="" width={34} height={34} draggable={false} />
        <span>Zarnix</span>
      </button>
      <nav aria-label="主导航">
        {ENTRIES.map(({ id, label, icon: Icon }) => {
          const badge = badges[id] ?? 0;
          return (
            <button
              key={id}
              type="button"
              className={`rail-entry rail-${id}`}
              title={label}
              aria-label={label}
              aria-current={highlighted === id ? "page" : undefined}
              onClick={() => go(id)}
            >
              <Icon size={20} aria-hidden />
              <span className="rail-label">{label}</span>
              {badge > 0 ? (
                <span className="badge" aria-hidden>
                  {badge}
                </span>
              ) : null}
            </button>
          );
        })}
      </nav>
    </aside>
  );
});
