import type { Actions } from "../appTypes";
import { EmptyState } from "../components/EmptyState";
import type { SelfUpdateStore } from "../hooks/useSelfUpdate";
import type { DisplayItem } from "../lib/catalog";
import type { Transfer } from "../types";

interface DownloadCenterProps {
  update: SelfUpdateStore;
  removeTransfer: (id: number) => Promise<void>;
  showUpdate: () => void;
  history: readonly Transfer[];
  index: ReadonlyMap<string, DisplayItem>;
  actions: Actions;
  notice: (text: string) => void;
  browse: () => void;
}

/** The transfer list arrives with the download commands; until then the empty panel. */
export function DownloadCenter({ browse }: DownloadCenterProps) {
  return (
    <>
      <div className="title-row">
        <h1>下载中心</h1>
      </div>
      <EmptyState title="暂时没有下载任务" detail="下载进度和历史记录会显示在这里。" action={browse} />
    </>
  );
}
