import { ArrowLeft, LoaderCircle, RefreshCw, Search, X } from "lucide-react";
import type { RefObject } from "react";
import type { PageId } from "../appTypes";
import "./Toolbar.css";

export const SEARCH_MAX = 180;

// The same elements on every draw, so a key in the box does not build the
// icons again.
const SEARCH_ICON = <Search size={18} aria-hidden className="search-icon" />;
const CLEAR_ICON = <X size={16} aria-hidden />;
const KEY_HINT = <kbd className="key-hint">Ctrl K</kbd>;

interface ToolbarProps {
  page: PageId;
  back: () => void;
  searchBox: RefObject<HTMLInputElement | null>;
  searchText: string;
  onSearch: (text: string) => void;
  installing: string;
  showInstalling: () => void;
  syncing: boolean;
  sync: () => void;
  date: string;
}

export function Toolbar(props: ToolbarProps) {
  const { page, searchBox, searchText, onSearch, installing, syncing } = props;
  return (
    <header className="toolbar">
      <div className="toolbar-inner">
        {page === "picks" || page === "recent" ? (
          <button type="button" className="icon-button back" aria-label="返回发现" title="返回发现" onClick={props.back}>
            <ArrowLeft size={20} aria-hidden />
          </button>
        ) : null}
        <div className="search-box" role="search">
          {SEARCH_ICON}
          <input
            ref={searchBox}
            type="text"
            aria-label="搜索应用"
            placeholder="搜索应用、月刊项目或 GitHub 仓库"
            maxLength={SEARCH_MAX}
            spellCheck={false}
            autoComplete="off"
            value={searchText}
            onChange={(event) => onSearch(event.target.value)}
          />
          {searchText ? (
            <button
              type="button"
              className="icon-button clear"
              aria-label="清空搜索"
              title="清空搜索"
              onClick={() => {
                onSearch("");
                searchBox.current?.focus();
              }}
            >
              {CLEAR_ICON}
            </button>
          ) : (
            KEY_HINT
          )}
        </div>
        <div className="toolbar-actions">
          {installing ? (
            <button type="button" className="link installing-link" title={installing} onClick={props.showInstalling}>
              <LoaderCircle size={16} className="spin" aria-hidden />
              安装进度
            </button>
          ) : null}
          <button
            type="button"
            className="secondary sync"
            aria-label="同步目录"
            title={`当前目录生成于 ${props.date}`}
            disabled={syncing}
            onClick={props.sync}
          >
            <RefreshCw size={16} className={syncing ? "spin" : undefined} aria-hidden />
            <span className="sync-label">{syncing ? "同步中…" : "同步目录"}</span>
          </button>
        </div>
      </div>
    </header>
  );
}
