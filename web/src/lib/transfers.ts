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
