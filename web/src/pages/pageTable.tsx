// Every page the shell shows, by its id: a new page is one entry here (the
// type makes a missing one a compile error).
import type { ReactNode } from "react";
import type { ListPageId, PageId } from "../appTypes";
import type { ShellState } from "../hooks/useShellState";
import { DownloadCenter } from "./DownloadCenter";
import { ExplorePage } from "./ExplorePage";
import { LibraryPage } from "./LibraryPage";
import { ListPage } from "./ListPage";
import { MonthlyPage } from "./MonthlyPage";
import { SettingsPage } from "./SettingsPage";

type DrawPage = (state: ShellState) => ReactNode;

const library =
  (page: "saved" | "library"): DrawPage =>
  (s) => (
    <LibraryPage
      key={page}
      saved={page === "saved"}
      items={s.items}
      index={s.index}
      actions={s.actions}
      scanning={s.scanning}
      scan={s.scan}
      browse={() => s.go("apps")}
      installing={s.installing}
    />
  );

const list =
  (page: ListPageId): DrawPage =>
  (s) => (
    <ListPage
      key={page}
      chart={s.chart}
      monthly={s.monthly}
      items={s.items}
      actions={s.actions}
      page={page}
      text={s.searchText.trim()}
      notice={s.notice}
    />
  );

export const PAGES: Record<PageId, DrawPage> = {
  explore: (s) => <ExplorePage items={s.items} index={s.index} actions={s.actions} go={s.go} monthly={s.monthly} />,
  apps: list("apps"),
  charts: list("charts"),
  picks: list("picks"),
  recent: list("recent"),
  search: list("search"),
  monthly: (s) => <MonthlyPage monthly={s.monthly} actions={s.actions} />,
  saved: library("saved"),
  library: library("library"),
  downloads: (s) => (
    <DownloadCenter
      update={s.update}
      removeTransfer={s.removeTransfer}
      showUpdate={() => s.go("settings")}
      history={s.history}
      index={s.index}
      actions={s.actions}
      notice={s.notice}
      browse={() => s.go("apps")}
    />
  ),
  settings: (s) => (
    <SettingsPage
      update={s.update}
      machine={s.machine}
      theme={s.theme}
      onTheme={s.setTheme}
      count={s.items.length}
      date={s.date}
      sync={s.sync}
      syncing={s.syncing}
      notice={s.notice}
    />
  ),
};
