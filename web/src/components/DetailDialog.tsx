import { ArrowUpRight, ExternalLink, Heart, Star, X } from "lucide-react";
import { lazy, Suspense, useEffect, useRef } from "react";
import type { Actions } from "../appTypes";
import { failureText } from "../bridge";
import { commands } from "../commands";
import { categoryLabel } from "../lib/categories";
import type { DisplayItem } from "../lib/catalog";
import type { Catalog, Machine, Transfer } from "../types";
import { AppIcon } from "./AppIcon";

const ProjectInfo = lazy(() => import("../project/ProjectInfo"));

interface DetailDialogProps {
  catalog: Catalog;
  item: DisplayItem;
  machine: Machine;
  actions: Actions;
  focusFile: boolean;
  transfer: Transfer | undefined;
  installing: string;
  install: (item: DisplayItem) => void;
  close: () => void;
  downloads: () => void;
  onDownload: (transfer: Transfer) => void;
  toast: string;
  notice: (text: string) => void;
}

/** One app as a modal view; the package panel joins when release lookups exist. */
export function DetailDialog({ item, machine, actions, close, toast, notice }: DetailDialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const element = dialog.current;
    element?.showModal();
    return () => element?.close();
  }, []);

  const liked = actions.saved.has(item.fullName);
  const openGithub = () => commands.openGithub(item.fullName).catch((reason: unknown) => notice(failureText(reason)));
  return (
    <dialog
      ref={dialog}
      className="detail"
      aria-label={item.title}
      onCancel={(event) => {
        event.preventDefault();
        close();
      }}
      onClick={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div className="detail-inner">
        <button type="button" className="icon-button close" aria-label="关闭详情" onClick={close}>
          <X size={20} aria-hidden />
        </button>
        <div className="detail-columns">
          <div className="detail-sidebar">
            <div className="app-heading">
              <AppIcon item={item} className="large" />
              <div>
                <h1>{item.title}</h1>
                <button type="button" className="link repo" onClick={openGithub}>
                  {item.fullName} <ArrowUpRight size={14} aria-hidden />
                </button>
              </div>
              <button
                type="button"
                className={`heart${liked ? " liked" : ""}`}
                title={liked ? "取消收藏" : "收藏"}
                aria-label={liked ? "取消收藏" : "收藏"}
                aria-pressed={liked}
                onClick={() => actions.save(item)}
              >
                <Heart size={20} aria-hidden fill={liked ? "currentColor" : "none"} />
              </button>
            </div>
            <div className="facts">
              <span>
                <Star size={14} aria-hidden /> {item.stars.toLocaleString("en-US")}
              </span>
              <span>{item.groups.map(categoryLabel).join(" · ")}</span>
              {item.license ? <span>{item.license}</span> : null}
              {item.version ? <span>{item.version}</span> : null}
            </div>
            <p className="app-summary">{item.summary}</p>
            <button type="button" className="link" onClick={openGithub}>
              访问 GitHub 仓库 <ExternalLink size={14} aria-hidden />
            </button>
          </div>
          <Suspense fallback={<section className="muted status-section">正在加载项目介绍…</section>}>
            <ProjectInfo platform={machine.platform} item={item} result={null} shots={null} />
          </Suspense>
        </div>
      </div>
      {toast ? (
        <div className="toast" role="status">
          {toast}
        </div>
      ) : null}
    </dialog>
  );
}
