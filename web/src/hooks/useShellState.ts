import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Actions, PageId } from "../appTypes";
import { failureText, subscribeTransfers } from "../bridge";
import { commands } from "../commands";
import { applyChartStats, indexItems, shapeCatalog, type DisplayItem } from "../lib/catalog";
import { formatCatalogDate, platformName } from "../lib/format";
import { isActiveTransfer, mergeTransfer } from "../lib/transfers";
import { isNewerVersion } from "../lib/version";
import type { StartupSnapshot, Transfer } from "../types";
import { useCharts } from "./useCharts";
import { useMonthly } from "./useMonthly";
import { useSelfUpdate } from "./useSelfUpdate";
import { useTheme } from "./useTheme";
import { useToast } from "./useToast";

export interface DialogState {
  item: DisplayItem;
  focusFile: boolean;
  file: string;
}

/** Transfer events for the whole life of the shell. */
function useTransferEvents(onDownload: (record: Transfer) => void, notice: (text: string) => void) {
  useEffect(() => {
    let alive = true;
    let stop: (() => void) | undefined;
    subscribeTransfers((record) => {
      onDownload(record);
      if (record.status === "complete") notice(`下载完成 · ${record.name}`);
      else if (record.status === "failed") notice(`下载失败 · ${record.name}`);
    }).then(
      (unlisten) => {
        if (alive) stop = unlisten;
        else unlisten();
      },
      () => alive && notice("无法接收下载进度，请重新启动 Zarnix"),
    );
    return () => {
      alive = false;
      stop?.();
    };
  }, [notice, onDownload]);
}

/** The shell's state and the commands on it; `toTop` returns the page area to
 * its top when a page is chosen. */
export function useShellState(initial: StartupSnapshot, toTop: () => void) {
  const machine = initial.machine;
  const platform = machine.platform;

  // Wrapped so that every successful sync counts as a change, even one that
  // brings an equal catalogue: the installed scan follows each of them.
  const [catalogState, setCatalogState] = useState({ catalog: initial.catalog });
  const catalog = catalogState.catalog;
  const [saved, setSaved] = useState(initial.saved);
  const [history, setHistory] = useState(initial.history);
  const [installed, setInstalled] = useState<Record<string, string>>({});
  const [installing, setInstalling] = useState("");
  const [syncing, setSyncing] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [theme, setTheme] = useTheme();
  const [page, setPage] = useState<PageId>("explore");
  const [searchText, setSearchText] = useState("");
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [toast, notice, clearToast] = useToast();

  const syncRunning = useRef(false);
  const installRunning = useRef(false);

  const chart = useCharts(initial.charts);
  const items = useMemo(
    () => shapeCatalog(applyChartStats(catalog, chart.data), platform),
    [catalog, chart.data, platform],
  );
  const index = useMemo(() => indexItems(items), [items]);
  const monthly = useMonthly(initial.monthly, items, notice);
  const updates = useMemo(
    () => new Set(items.filter((item) => isNewerVersion(installed[item.fullName] ?? "", item.version ?? "")).map((item) => item.fullName)),
    [items, installed],
  );
  const busy = useMemo(() => new Set(history.filter(isActiveTransfer).map((record) => record.repo)), [history]);
  const date = useMemo(() => formatCatalogDate(catalog.generatedAt), [catalog]);
  const currentPage: PageId = searchText.trim() ? "search" : page;

  const onDownload = useCallback((record: Transfer) => setHistory((list) => mergeTransfer(list, record)), []);
  const update = useSelfUpdate({ history, installing, onDownload, notice });

  const scan = useCallback(() => {
    setScanning(true);
    commands
      .installed()
      .then(setInstalled, (reason: unknown) => notice(failureText(reason)))
      .finally(() => setScanning(false));
  }, [notice]);

  const go = useCallback(
    (next: PageId) => {
      setDialog(null);
      setSearchText("");
      setPage(next);
      toTop();
    },
    [toTop],
  );

  const sync = useCallback(() => {
    if (syncRunning.current) return;
    syncRunning.current = true;
    setSyncing(true);
    const before = catalog.generatedAt;
    commands
      .syncCatalog()
      .then(
        (answer) => {
          setCatalogState({ catalog: answer });
          notice(
            answer.generatedAt === before
              ? "应用目录已是最新"
              : `已更新目录，共 ${answer.apps.length} 个 ${platformName(platform)} 项目`,
          );
        },
        (reason: unknown) => notice(`同步失败，继续使用本地目录。${failureText(reason)}`),
      )
      .finally(() => {
        syncRunning.current = false;
        setSyncing(false);
      });
  }, [catalog, notice, platform]);

  const install = useCallback(
    (item: DisplayItem) => {
      if (installRunning.current) return;
      if (update.operation === "install") {
        notice("正在安装 Zarnix 更新，请稍候");
        return;
      }
      const upgrade = item.fullName in installed;
      installRunning.current = true;
      setInstalling(item.fullName);
      commands
        .install(item.fullName, upgrade)
        .then(
          () => {
            notice(`${item.title} 已${upgrade ? "更新" : "安装"}`);
            scan();
          },
          (reason: unknown) => notice(failureText(reason)),
        )
        .finally(() => {
          installRunning.current = false;
          setInstalling("");
        });
    },
    [installed, notice, scan, update.operation],
  );

  const removeTransfer = useCallback(
    async (id: number) => {
      await commands.removeTransfer(id);
      setHistory((list) => list.filter((record) => record.id !== id));
      notice("已删除下载记录");
    },
    [notice],
  );

  const actions: Actions = useMemo(() => {
    const savedSet = new Set(saved);
    return {
      platform,
      saved: savedSet,
      installed,
      updates,
      busy,
      open: (item, focusFile = false, file = "") => {
        clearToast();
        setDialog({ item, focusFile, file });
      },
      save: (item) => {
        const next = !savedSet.has(item.fullName);
        commands.favorite(item.fullName, next).then(
          (list) => {
            setSaved(list);
            notice(`${next ? "已收藏" : "已取消收藏"} ${item.title}`);
          },
          (reason: unknown) => notice(failureText(reason)),
        );
      },
    };
  }, [platform, saved, installed, updates, busy, clearToast, notice]);

  const closeDialog = useCallback(() => setDialog(null), []);

  useTransferEvents(onDownload, notice);

  // Installed versions are read at start and after every catalogue change.
  useEffect(() => {
    scan();
  }, [catalogState, scan]);

  return {
    machine, catalog, history, installed, installing, syncing, scanning, theme, setTheme,
    page, setPage, searchText, setSearchText, currentPage, dialog, closeDialog,
    toast, notice, chart, items, index, monthly, updates, busy, date, update,
    onDownload, scan, go, sync, install, removeTransfer, actions,
  };
}

export type ShellState = ReturnType<typeof useShellState>;
