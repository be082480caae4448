import type { Transfer } from "../types";

export function isActiveTransfer(transfer: Pick<Transfer, "status">): boolean {
  return transfer.status === "queued" || transfer.status === "downloading";
}

/** Folds one record into the history (newest id first); the only way the history changes. */
export function mergeTransfer(history: readonly Transfer[], record: Transfer): Transfer[] {
  const old = history.find((entry) => entry.id === record.id);
  if (old) {
    if (!isActiveTransfer(old)) return history as Transfer[];
    if (old.status === "downloading" && record.status === "queued") return history as Transfer[];
    if (old.status === "downloading" && record.status === "downloading") {
      const sameMessage = (old.message ?? "") === (record.message ?? "");
      if (sameMessage && record.done < old.done) return history as Transfer[];
      if (!sameMessage && !record.message) return history as Transfer[];
    }
  }
  return [record, ...history.filter((entry) => entry.id !== record.id)].sort((a, b) => b.id - a.id);
}

export const STATUS_LABELS: Record<Transfer["status"], string> = {
  queued: "等待中",
  downloading: "正在下载",
  complete: "已完成",
  cancelled: "已取消",
  failed: "下载失败",
};

export function transferPercent(transfer: Pick<Transfer, "done" | "size">): number {
  return transfer.size === 0 ? 0 : Math.floor((100 * transfer.done) / transfer.size);
}

const createdFormat = new Intl.DateTimeFormat("zh-CN", {
  year: "numeric",
  month: "numeric",
  day: "numeric",
  hour: "2-digit",
  minute: "2-digit",
  hourCycle: "h23",
});

/** When a record was made, e.g. 2026/1/5 09:03. */
export function formatCreated(seconds: number): string {
  return createdFormat.format(seconds * 1000);
}

/** The record's message, unless it is empty or only repeats the status label. */
export function transferNote(transfer: Pick<Transfer, "status" | "message">): string {
  const message = transfer.message ?? "";
  return message === STATUS_LABELS[transfer.status] ? "" : message;
}

export const SELF_UPDATE_REPO = "@zarnix";

export type RowAction = "install" | "cancel" | "reveal" | "showUpdate" | "retry" | "remove";

/** The buttons of one download-centre row, in their order. */
export function rowActions(transfer: Transfer, known: boolean, readyId: number | undefined): RowAction[] {
  const list: RowAction[] = readyId === transfer.id ? ["install"] : [];
  const active = isActiveTransfer(transfer);
  if (active) list.push("cancel");
  else if (transfer.status === "complete") list.push("reveal");
  else if (transfer.repo === SELF_UPDATE_REPO) list.push("showUpdate");
  else if (known) list.push("retry");
  if (!active) list.push("remove");
  return list;
}
