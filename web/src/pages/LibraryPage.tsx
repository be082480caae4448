import { LoaderCircle, RefreshCw } from "lucide-react";
import { useState } from "react";
import type { Actions } from "../appTypes";
import { AppGrid } from "../components/AppGrid";
import { EmptyState } from "../components/EmptyState";
import type { DisplayItem } from "../lib/catalog";
import { favouriteItems, installedItems, updatableItems } from "../lib/library";
import "./LibraryPage.css";

interface LibraryProps {
  saved: boolean;
  items: readonly DisplayItem[];
  index: ReadonlyMap<string, DisplayItem>;
  actions: Actions;
  scanning: boolean;
  scan: () => void;
  browse: () => void;
  installing: string;
}

type Tab = "installed" | "updatable";

export function LibraryPage(props: LibraryProps) {
  return props.saved ? <Favourites {...props} /> : <Library {...props} />;
}

function Favourites({ index, actions, browse }: LibraryProps) {
  const list = favouriteItems(actions.saved, index);
  return (
    <>
      <div className="title-row">
        <h1>
          我的收藏 <small>{list.length}</small>
        </h1>
      </div>
      {list.length > 0 ? (
        <AppGrid items={list} actions={actions} />
      ) : (
        <EmptyState title="还没有收藏" detail="点击应用旁的爱心，就能在这里找到它。" action={browse} />
      )}
    </>
  );
}

function Library({ items, index, actions, scanning, scan, browse, installing }: LibraryProps) {
  const [tab, setTab] = useState<Tab>("installed");
  const installedList = installedItems(items, actions.installed);
  const updatableList = updatableItems(installedList, actions.updates);
  const list = tab === "installed" ? installedList : updatableList;

  let body;
  if (list.length > 0) {
    body = (
      <>
        <AppGrid items={list} actions={actions} library />
        <p className="note muted">仅显示在 Windows 安装记录中匹配到的目录应用。更新提示基于本地目录，便携版可能无法识别。</p>
      </>
    );
  } else if (scanning) {
    body = (
      <div className="empty scanning">
        <LoaderCircle size={36} className="spin empty-icon" aria-hidden />
        <p>正在读取 Windows 安装记录…</p>
      </div>
    );
  } else if (tab === "updatable") {
    body = <EmptyState title="没有发现可用更新" detail="仅比较可以识别的版本号。" />;
  } else {
    body = (
      <EmptyState
        title="还没有匹配到应用"
        detail="仅显示应用目录中有 Windows 安装记录的软件，便携版可能无法识别。"
        action={browse}
      />
    );
  }

  return (
    <>
      <div className="title-row">
        <h1>软件库</h1>
        <button type="button" className="secondary" disabled={scanning} onClick={scan}>
          <RefreshCw size={16} className={scanning ? "spin" : undefined} aria-hidden />
          {scanning ? "正在扫描" : "重新扫描"}
        </button>
      </div>
      <div className="tabs">
        <button type="button" aria-pressed={tab === "installed"} onClick={() => setTab("installed")}>
          已安装 {installedList.length}
        </button>
        <button type="button" aria-pressed={tab === "updatable"} onClick={() => setTab("updatable")}>
          可更新 {actions.updates.size}
        </button>
      </div>
      {installing ? (
        <p className="installing">
          <LoaderCircle size={16} className="spin" aria-hidden />
          WinGet 正在处理 {index.get(installing)?.title ?? installing}
        </p>
      ) : null}
      {body}
    </>
  );
}
