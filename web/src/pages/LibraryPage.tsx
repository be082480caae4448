import type { Actions } from "../appTypes";
import { AppGrid } from "../components/AppGrid";
import { EmptyState } from "../components/EmptyState";
import type { DisplayItem } from "../lib/catalog";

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

export function LibraryPage({ saved, index, actions, browse }: LibraryProps) {
  if (!saved) {
    return (
      <>
        <div className="title-row">
          <h1>软件库</h1>
        </div>
        <EmptyState
          title="还没有匹配到应用"
          detail="仅显示应用目录中有 Windows 安装记录的软件，便携版可能无法识别。"
          action={browse}
        />
      </>
    );
  }
  const list = [...actions.saved].flatMap((repo) => {
    const item = index.get(repo);
    return item ? [item] : [];
  });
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
