import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "../bridge";
import { commands } from "../commands";
import { findUpdateTransfer, readyTransfer, type UpdateOperation } from "../lib/selfUpdate";
import { isActiveTransfer } from "../lib/transfers";
import type { Transfer, UpdateCheck } from "../types";

export type { UpdateOperation } from "../lib/selfUpdate";

export interface SelfUpdateOptions {
  history: readonly Transfer[];
  /** `fullName` of the WinGet install that runs now, "" when none. */
  installing: string;
  onDownload: (record: Transfer) => void;
  notice: (text: string) => void;
}

export interface SelfUpdateStore {
  check: UpdateCheck | null;
  operation: UpdateOperation;
  error: string;
  refresh: () => void;
  /** The newest record of the offered installer. */
  transfer: Transfer | undefined;
  /** That record once it is complete and the offer still stands. */
  ready: Transfer | undefined;
  install: () => void;
  download: () => void;
}

export const WAIT_FOR_WINGET = "请等待 " + "WinGet" + " 完成安装后再更新 Zarnix";
export const WAIT_FOR_DOWNLOADS = "请等待其他下载完成，或先在下载中心取消任务";

/** The program's own update: checked once at start, then on request. */
export function useSelfUpdate({ history, installing, onDownload, notice }: SelfUpdateOptions): SelfUpdateStore {
  const [check, setCheck] = useState<UpdateCheck | null>(null);
  const [operation, setOperation] = useState<UpdateOperation>(null);
  const [error, setError] = useState("");
  // Set for the whole of an operation, before any re-render, so two quick
  // clicks start one command.
  const busy = useRef(false);

  const transfer = findUpdateTransfer(history, check?.release);
  const ready = readyTransfer(check, transfer);

  const begin = (next: UpdateOperation) => {
    busy.current = true;
    setOperation(next);
  };
  const end = () => {
    busy.current = false;
    setOperation(null);
  };

  const refresh = useCallback(() => {
    if (busy.current) return;
    begin("check");
    setError("");
    commands
      .checkUpdate()
      .then(setCheck, (reason: unknown) => setError(failureText(reason)))
      .finally(end);
  }, []);

  const download = () => {
    if (!check?.available || busy.current) return;
    begin("download");
    commands
      .downloadUpdate(check.release.sha256)
      .then(onDownload, (reason: unknown) => notice(failureText(reason)))
      .finally(end);
  };

  const install = () => {
    if (!ready || busy.current) return;
    if (installing) {
      notice(WAIT_FOR_WINGET);
      return;
    }
    if (history.some(isActiveTransfer)) {
      notice(WAIT_FOR_DOWNLOADS);
      return;
    }
    begin("install");
    // On success the installer takes over and the program ends; until then
    // every operation stays blocked.
    commands.installUpdate(ready.id).catch((reason: unknown) => {
      end();
      notice(failureText(reason));
    });
  };

  useEffect(() => {
    refresh();
  }, [refresh]);

  return { check, operation, error, refresh, transfer, ready, install, download };
}
