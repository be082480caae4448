import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Actions, PageId } from "../appTypes";
import { failureText, subscribeTransfers } from "../bridge";
import { commands } from "../commands";
import { useCharts } from "../hooks/useCharts";
import { useMonthly } from "../hooks/useMonthly";
import { useSelfUpdate } from "../hooks/useSelfUpdate";
import { useTheme } from "../hooks/useTheme";
import { useToast } from "../hooks/useToast";
import { applyChartStats, indexItems, shapeCatalog, type DisplayItem } from "../lib/catalog";
import { formatCatalogDate, platformName } from "../lib/format";
import { isActiveTransfer, mergeTransfer } from "../lib/transfers";
import { isNewerVersion } from "../lib/version";
import { DownloadCenter } from "../pages/DownloadCenter";
import { ExplorePage } from "../pages/ExplorePage";
import { LibraryPage } from "../pages/LibraryPage";
import { ListPage } from "../pages/ListPage";
import { MonthlyPage } from "../pages/MonthlyPage";
import { SettingsPage } from "../pages/SettingsPage";
import type { StartupSnapshot, Transfer } from "../types";
import { DetailDialog } from "./DetailDialog";
import { Rail } from "./Rail";
import { Toolbar } from "./Toolbar";

interface DialogState {
  item: DisplayItem;
  focusFile: boolean;
  file: string;
}

export function AppShell({ initial }: { initial: StartupSnapshot }) {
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

  const content = useRef<HTMLElement>(null);
  const searchBox = useRef<HTMLInputElement>(null);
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
  const highlighted = currentPage === "picks" || currentPage === "recent" ? "explore" : currentPage;

  const onDownload = useCallback((record: Transfer) => setHistory((list) => mergeTransfer(list, record)), []);
  const update = useSelfUpdate({ history, installing, onDownload, notice });

  const scan = useCallback(() => {
    setScanning(true);
    commands
      .installed()
      .then(setInstalled, (reason: unknown) => notice(failureText(reason)))
      .finally(() => setScanning(false));
  }, [notice]);

  // Whether the page area is scrolled, kept from its scroll events: asking
  // the element would force a layout on every key.
  const scrolled = useRef(false);
  const toTop = useCallback(() => {
    if (!scrolled.current) return;
    scrolled.current = false;
    content.current?.scrollTo(0, 0);
  }, []);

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

  // Transfer events for the whole life of the shell.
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

  // Installed versions are read at start and after every catalogue change.
  useEffect(() => {
    scan();
  }, [catalogState, scan]);

  const dialogOpen = useRef(false);
  dialogOpen.current = dialog !== null;
  const pageRef = useRef(page);
  pageRef.current = page;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (dialogOpen.current) return;
      if (event.ctrlKey && event.key.toLowerCase() === "k") {
        event.preventDefault();
        searchBox.current?.focus();
        searchBox.current?.select();
      } else if (event.key === "Escape") {
        setSearchText("");
        searchBox.current?.blur();
      } else if (event.altKey && event.key === "ArrowLeft" && (pageRef.current === "picks" || pageRef.current === "recent")) {
        setPage("explore");
      }
    };
    // Capture phase: the dialog handles Escape by closing itself, and by the
    // time the key bubbled up to the window the flag would already read false.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  useEffect(() => {
    const element = content.current;
    if (!element) return;
    const onScroll = () => {
      scrolled.current = element.scrollTop > 0;
    };
    element.addEventListener("scroll", onScroll, { passive: true });
    return () => element.removeEventListener("scroll", onScroll);
  }, []);

  useEffect(() => {
    toTop();
  }, [currentPage, searchText, toTop]);

  const settingsBadge = update.check?.available ? 1 : 0;
  const dialogItem = dialog ? (index.get(dialog.item.fullName) ?? dialog.item) : null;

  function renderPage() {
    switch (currentPage) {
      case "explore":
        return <ExplorePage items={items} index={index} actions={actions} go={go} monthly={monthly} />;
      case "monthly":
        return <MonthlyPage monthly={monthly} actions={actions} />;
      case "saved":
      case "library":
        return (
          <LibraryPage
            key={currentPage}
            saved={currentPage === "saved"}
            items={items}
            index={index}
            actions={actions}
            scanning={scanning}
            scan={scan}
            browse={() => go("apps")}
            installing={installing}
          />
        );
      case "downloads":
        return (
          <DownloadCenter
            update={update}
            removeTransfer={removeTransfer}
            showUpdate={() => go("settings")}
            history={history}
            index={index}
            actions={actions}
            notice={notice}
            browse={() => go("apps")}
          />
        );
      case "settings":
        return (
          <SettingsPage
            update={update}
            machine={machine}
            theme={theme}
            onTheme={setTheme}
            count={items.length}
            date={date}
            sync={sync}
            syncing={syncing}
            notice={notice}
          />
        );
      default:
        return (
          <ListPage
            key={currentPage}
            chart={chart}
            monthly={monthly}
            items={items}
            actions={actions}
            page={currentPage}
            text={searchText.trim()}
            notice={notice}
          />
        );
    }
  }

  return (
    <div className={dialog ? "shell dialog-open" : "shell"}>
      <Rail highlighted={highlighted} go={go} downloads={busy.size} library={updates.size} settings={settingsBadge} />
      <div className="workspace">
        <Toolbar
          page={currentPage}
          back={() => go("explore")}
          searchBox={searchBox}
          searchText={searchText}
          onSearch={setSearchText}
          installing={installing}
          showInstalling={() => go("library")}
          syncing={syncing}
          sync={sync}
          date={date}
        />
        <main ref={content} className={`content ${currentPage}`}>
          <div className="page">{renderPage()}</div>
        </main>
      </div>
      {dialog && dialogItem ? (
        <DetailDialog
          key={dialog.item.fullName}
          shown={{ item: dialogItem, focusFile: dialog.focusFile, preferredFile: dialog.file }}
          context={{
            catalog,
            machine,
            transfer: history.find((record) => record.repo === dialog.item.fullName && isActiveTransfer(record)),
            installing,
            toast,
          }}
          actions={actions}
          shell={{ install, close: () => setDialog(null), downloads: () => go("downloads"), queued: onDownload, notice }}
        />
      ) : toast ? (
        <div className="toast" role="status">
          {toast}
        </div>
      ) : null}
    </div>
  );
}
