import { CircleAlert, CircleCheck, FileDown, Folder, RotateCw, Trash2, X } from "lucide-react";
import type { Actions } from "../appTypes";
import { failureText } from "../bridge";
import { commands } from "../commands";
import { AppIcon } from "../components/AppIcon";
import { EmptyState } from "../components/EmptyState";
import { UpdateInstallButton } from "../components/UpdatePanel";
import type { SelfUpdateStore } from "../hooks/useSelfUpdate";
import type { DisplayItem } from "../lib/catalog";
import { formatSize } from "../lib/format";
import {
  formatCreated,
  isActiveTransfer,
  rowActions,
  SELF_UPDATE_REPO,
  STATUS_LABELS,
  transferNote,
  transferPercent,
} from "../lib/transfers";
import type { Transfer } from "../types";
import "./DownloadCenter.css";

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

/** Every download of this machine, newest first, with what can be done with each. */
export function DownloadCenter({ update, removeTransfer, showUpdate, history, index, actions, notice, browse }: DownloadCenterProps) {
  const fail = (reason: unknown) => notice(failureText(reason));
  const removing = update.operation === "install";

  return (
    <>
      <div className="title-row">
        <h1>下载中心</h1>
        <button type="button" className="secondary" onClick={() => commands.reveal(null).catch(fail)}>
          <Folder size={16} aria-hidden /> 打开文件夹
        </button>
      </div>
      {history.length === 0 ? (
        <EmptyState title="暂时没有下载任务" detail="下载进度和历史记录会显示在这里。" action={browse} />
      ) : null}
      <ul className="transfers">
        {history.map((record) => {
          const item = index.get(record.repo);
          const active = isActiveTransfer(record);
          const label = STATUS_LABELS[record.status];
          const note = transferNote(record);
          return (
            <li key={record.id} className={`transfer ${record.status}`}>
              {record.repo === SELF_UPDATE_REPO ? (
                <button type="button" className="transfer-icon" aria-label="查看 Zarnix 更新" onClick={showUpdate}>
                  <img src="/zarnix.svg" alt="" width={40} height={40} draggable={false} />
                </button>
              ) : item ? (
                <button type="button" className="transfer-icon" aria-label={`查看 ${item.title}`} onClick={() => actions.open(item)}>
                  <AppIcon item={item} />
                </button>
              ) : (
                <span className="transfer-icon">
                  <FileDown size={28} aria-hidden />
                </span>
              )}
              <div className="transfer-body selectable">
                <strong>{record.name}</strong>
                <div className="transfer-line">
                  <span className="transfer-status">
                    {record.status === "complete" ? <CircleCheck size={14} aria-hidden /> : null}
                    {record.status === "failed" ? <CircleAlert size={14} aria-hidden /> : null}
                    {label}
                  </span>
                  <span>
                    {active
                      ? `${transferPercent(record)}% · ${formatSize(record.done)} / ${formatSize(record.size)}`
                      : formatSize(record.size)}
                  </span>
                  {active ? null : <span>{formatCreated(record.created)}</span>}
                </div>
                {active ? (
                  <progress max={record.size} value={record.done} aria-label={`${record.name} 下载进度`} />
                ) : null}
                {note ? <p className="hint transfer-message">{note}</p> : null}
                {record.status === "complete" && record.digest ? (
                  <details className="digest">
                    <summary>SHA-256</summary>
                    <code className="digest-value">{record.digest}</code>
                  </details>
                ) : null}
              </div>
              <div className="transfer-actions">
                {rowActions(record, item !== undefined, update.ready?.id).map((action) => {
                  switch (action) {
                    case "install":
                      return <UpdateInstallButton key={action} state={update} />;
                    case "cancel":
                      return (
                        <button key={action} type="button" className="secondary" onClick={() => commands.cancel(record.id).catch(fail)}>
                          <X size={16} aria-hidden /> 取消
                        </button>
                      );
                    case "reveal":
                      return (
                        <button key={action} type="button" className="secondary" onClick={() => commands.reveal(record.id).catch(fail)}>
                          <Folder size={16} aria-hidden /> 显示文件
                        </button>
                      );
                    case "showUpdate":
                      return (
                        <button key={action} type="button" className="secondary" onClick={showUpdate}>
                          查看更新
                        </button>
                      );
                    case "retry":
                      return (
                        <button key={action} type="button" className="secondary" onClick={() => item && actions.open(item, true, record.name)}>
                          <RotateCw size={16} aria-hidden /> 重试
                        </button>
                      );
                    case "remove":
                      return (
                        <button
                          key={action}
                          type="button"
                          className="secondary"
                          title="只移除记录，保留本地文件"
                          aria-label={`删除记录 ${record.name}`}
                          disabled={removing}
                          onClick={() => removeTransfer(record.id).catch(fail)}
                        >
                          <Trash2 size={16} aria-hidden /> 删除记录
                        </button>
                      );
                  }
                })}
              </div>
            </li>
          );
        })}
      </ul>
    </>
  );
}
