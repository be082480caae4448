import { useCallback, useEffect, useRef } from "react";
import { useShellState } from "../hooks/useShellState";
import { isActiveTransfer } from "../lib/transfers";
import { PAGES } from "../pages/pageTable";
import type { StartupSnapshot } from "../types";
import { DetailDialog } from "./DetailDialog";
import { Rail } from "./Rail";
import { Toolbar } from "./Toolbar";
import "./AppShell.css";

export function AppShell({ initial }: { initial: StartupSnapshot }) {
  const content = useRef<HTMLElement>(null);
  const searchBox = useRef<HTMLInputElement>(null);

  // Whether the page area is scrolled, kept from its scroll events: asking
  // the element would force a layout on every key.
  const scrolled = useRef(false);
  const toTop = useCallback(() => {
    if (!scrolled.current) return;
    scrolled.current = false;
    content.current?.scrollTo(0, 0);
  }, []);

  const state = useShellState(initial, toTop);
  const { catalog, machine, history, installing, syncing, page, setPage, searchText, setSearchText, currentPage, dialog } = state;
  const { toast, notice, index, busy, updates, date, update, go, sync, install, onDownload, actions } = state;
  const highlighted = currentPage === "picks" || currentPage === "recent" ? "explore" : currentPage;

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
          <div className="page">{PAGES[currentPage](state)}</div>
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
          shell={{ install, close: state.closeDialog, downloads: () => go("downloads"), queued: onDownload, notice }}
        />
      ) : toast ? (
        <div className="toast" role="status">
          {toast}
        </div>
      ) : null}
    </div>
  );
}
