import { LoaderCircle } from "lucide-react";
import { memo, type Ref } from "react";
import type { Actions } from "../appTypes";
import { categoryLabel } from "../lib/categories";
import type { DisplayItem } from "../lib/catalog";
import { formatStars } from "../lib/format";
import { AppIcon } from "./AppIcon";
import "./tiles.css";

interface AppGridProps {
  items: readonly DisplayItem[];
  actions: Actions;
  ranked?: boolean;
  library?: boolean;
  group?: string;
  ref?: Ref<HTMLDivElement>;
}

export function AppGrid({ items, actions, ranked = false, library = false, group = "", ref }: AppGridProps) {
  return (
    <div ref={ref} className={ranked ? "rank-grid" : "app-grid"}>
      {items.map((item, position) => (
        <AppTile
          key={item.fullName}
          item={item}
          actions={actions}
          position={ranked ? position + 1 : 0}
          library={library}
          group={group}
        />
      ))}
    </div>
  );
}

// The button's icon is its ::before, drawn by the state's class, and the
// heart is the ::before of its button: a tile costs fewer elements to build,
// lay out and take down, and the search box does that for dozens per key.
const BUSY = { kind: "busy", label: "下载中" };
const UPDATE = { kind: "update", label: "更新" };
const DONE = { kind: "done", label: "已安装" };
const FETCH = { kind: "fetch", label: "获取" };

// A tile draws again only when its own inputs change: a key in the search box
// keeps the tiles of the apps that still match.
const AppTile = memo(function AppTile({ item, actions, position, library, group }: {
  item: DisplayItem;
  actions: Actions;
  position: number;
  library: boolean;
  group: string;
}) {
  const repo = item.fullName;
  const saved = actions.saved.has(repo);
  const installedVersion = actions.installed[repo];
  const isInstalled = installedVersion !== undefined;
  const updatable = actions.updates.has(repo);
  const busy = actions.busy.has(repo);
  const state = busy ? BUSY : updatable ? UPDATE : isInstalled ? DONE : FETCH;

  let meta;
  if (library && isInstalled) {
    meta = (
      <span className="meta">
        {installedVersion || "已安装"}
        {updatable ? ` → ${item.version ?? ""}` : ""}
      </span>
    );
  } else {
    meta = (
      <span className="meta split">
        <span className="meta-label">{categoryLabel(group || item.groups[0] || "")}</span>
        <span className="meta-stars">{formatStars(item.stars)}</span>
      </span>
    );
  }

  return (
    <article className={`tile${saved ? " saved" : ""}`}>
      {position > 0 ? <span className={`rank${position <= 3 ? " top" : ""}`}>{position}</span> : null}
      <button type="button" className="tile-main" aria-label={`查看 ${item.title}`} onClick={() => actions.open(item)}>
        <AppIcon item={item} />
        <span className="tile-text" data-tip={item.title}>
          <strong>{item.title}</strong>
          {meta}
          {position > 0 ? <span className="tile-summary">{item.summary}</span> : null}
        </span>
      </button>
      <button
        type="button"
        className="save-mini"
        aria-label={`${saved ? "取消收藏" : "收藏"} ${item.title}`}
        title={saved ? "取消收藏" : "收藏"}
        aria-pressed={saved}
        onClick={() => actions.save(item)}
      />
      <button
        type="button"
        className={`get ${state.kind}`}
        aria-label={`${item.title} ${state.label}`}
        onClick={() => actions.open(item, !isInstalled || updatable)}
      >
        {busy ? <LoaderCircle size={16} className="spin" aria-hidden /> : <span className="get-label">{state.label}</span>}
      </button>
    </article>
  );
});
