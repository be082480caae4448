import {
  ArrowDownToLine,
  ArrowUpRight,
  ExternalLink,
  Heart,
  LoaderCircle,
  PackageCheck,
  RotateCw,
  ShieldAlert,
  Star,
  X,
} from "lucide-react";
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import type { Actions } from "../appTypes";
import { failureText } from "../bridge";
import { commands } from "../commands";
import { categoryLabel } from "../lib/categories";
import type { DisplayItem } from "../lib/catalog";
import { formatSize } from "../lib/format";
import { chosenAsset, downloadLabel, fileHint, initialFile, panelState, wingetButton } from "../lib/packagePanel";
import type { Catalog, Machine, ReleaseInfo, Source, Transfer } from "../types";
import { AppIcon } from "./AppIcon";
import { FileSelect } from "./FileSelect";
import { MirrorLinks } from "./MirrorLinks";
import { ScreenshotCarousel } from "./ScreenshotCarousel";
import "./DetailDialog.css";
// The project panel loads later, its rules with the dialog: in the main sheet, in their place.
import "../project/ProjectInfo.css";

const ProjectInfo = lazy(() => import("../project/ProjectInfo"));

/** The app the dialog shows, and how it was opened. */
export interface DetailShown {
  item: DisplayItem;
  /** Focus the download button once the release is in. */
  focusFile: boolean;
  /** The file to select when the release lists it (a retried transfer's file), else "". */
  preferredFile?: string;
}

/** Where the app stands: the catalogue in force (a new one loads the release
 * again), this machine, the app's running transfer, the shell's install and toast. */
export interface DetailContext {
  catalog: Catalog;
  machine: Machine;
  transfer: Transfer | undefined;
  installing: string;
  toast: string;
}

/** What the dialog asks of the shell. */
export interface DetailShell {
  install: (item: DisplayItem) => void;
  close: () => void;
  /** Show the download centre. */
  downloads: () => void;
  /** A transfer the dialog queued, for the shell's list. */
  queued: (transfer: Transfer) => void;
  notice: (text: string) => void;
}

interface DetailDialogProps {
  shown: DetailShown;
  context: DetailContext;
  actions: Actions;
  shell: DetailShell;
}

/** One catalogue app as a modal view: facts, the files for this machine, the project panel. */
export function DetailDialog({ shown, context, actions, shell }: DetailDialogProps) {
  const { item, focusFile } = shown;
  const preferredFile = shown.preferredFile ?? "";
  const { catalog, machine, transfer, installing, toast } = context;
  const { install, close, downloads, queued, notice } = shell;
  const repo = item.fullName;
  const dialog = useRef<HTMLDialogElement>(null);
  const downloadButton = useRef<HTMLButtonElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const wingetRef = useRef<HTMLButtonElement>(null);
  const confirmButton = useRef<HTMLButtonElement>(null);
  const [releaseInfo, setReleaseInfo] = useState<ReleaseInfo | null>(null);
  const [loadError, setLoadError] = useState("");
  const [attempt, setAttempt] = useState(0);
  const [file, setFile] = useState("");
  const [queuing, setQueuing] = useState<Source | null>(null);
  const [confirming, setConfirming] = useState(false);
  // The state lags one draw behind a click; the ref does not.
  const queuingNow = useRef(false);

  useEffect(() => {
    const element = dialog.current;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    element?.showModal();
    return () => {
      element?.close();
      // A dialog taken out of the page before it closes gives the focus back
      // to nothing in Chromium: hand it to whatever opened the dialog.
      if (opener?.isConnected) opener.focus({ preventScroll: true });
    };
  }, []);

  useEffect(() => {
    let superseded = false;
    setLoadError("");
    setReleaseInfo(null);
    setConfirming(false);
    commands.release(repo).then(
      (answer) => {
        if (superseded) return;
        setReleaseInfo(answer);
        setFile(initialFile(answer, preferredFile));
      },
      (reason: unknown) => {
        if (!superseded) setLoadError(failureText(reason));
      },
    );
    return () => {
      superseded = true;
    };
  }, [repo, attempt, catalog, preferredFile]);

  const liked = actions.saved.has(repo);
  const installed = repo in actions.installed;
  const updatable = actions.updates.has(repo);
  const packageId = machine.packages[repo];
  const active = transfer !== undefined;
  const state = panelState(releaseInfo, loadError);
  const asset = state === "ready" ? chosenAsset(releaseInfo, file) : undefined;

  useEffect(() => {
    if (focusFile && asset) downloadButton.current?.focus({ preventScroll: true });
  }, [focusFile, asset]);

  // The question takes the focus, and gives it back to the WinGet button, or
  // to the close button while that one is disabled (the install it started).
  const asked = useRef(false);
  useEffect(() => {
    if (confirming) {
      asked.current = true;
      confirmButton.current?.focus();
    } else if (asked.current) {
      asked.current = false;
      const back = wingetRef.current && !wingetRef.current.disabled ? wingetRef.current : closeButton.current;
      back?.focus();
    }
  }, [confirming]);

  const fail = (reason: unknown) => notice(failureText(reason));
  const openGithub = (releases: boolean) => commands.openGithub(repo, releases).catch(fail);

  const start = (source: Source) => {
    if (!asset || queuingNow.current || active || confirming) return;
    if (source === "mirror" && !asset.mirror) return;
    queuingNow.current = true;
    setQueuing(source);
    commands
      .download(repo, asset.name, source)
      .then((answer) => {
        queued(answer);
        downloads();
      }, fail)
      .finally(() => {
        queuingNow.current = false;
        setQueuing(null);
      });
  };

  const onEscape = () => {
    if (confirming) setConfirming(false);
    else close();
  };

  const winget =
    state === "ready"
      ? wingetButton({ repo, packageId, installed, updatable, installing, queuing })
      : null;
  const githubLabel = asset ? downloadLabel(asset, "github", queuing) : null;
  const mirrorLabel = asset ? downloadLabel(asset, "mirror", queuing) : null;
  const verb = installed ? "更新" : "安装";

  function readyBlocks(info: ReleaseInfo) {
    const assets = info.assets;
    return (
      <>
        {info.fallback ? <p className="hint">未取得最新的 Windows 包，提供 Scoop 目录版本 {info.tag}。</p> : null}
        {asset ? (
          <div className="file-choice">
            {assets.length > 1 ? (
              <FileSelect assets={assets} file={file} disabled={queuing !== null || confirming} onChange={setFile} />
            ) : (
              <span className="file-name">{asset.name}</span>
            )}
            <span className="file-size">{formatSize(asset.size)}</span>
          </div>
        ) : (
          <p className="muted">未找到适合这台电脑的下载文件，可查看全部发行版。</p>
        )}
        {confirming ? (
          <div className="confirmation">
            <p>
              将通过 WinGet {verb} <strong>{packageId}</strong>。以 WinGet 源提供的版本为准，可能需要 Windows 确认。
            </p>
            <div className="confirmation-buttons">
              <button
                ref={confirmButton}
                type="button"
                className="primary"
                onClick={() => {
                  setConfirming(false);
                  install(item);
                }}
              >
                确认{verb}
              </button>
              <button type="button" className="secondary" onClick={() => setConfirming(false)}>
                取消
              </button>
            </div>
          </div>
        ) : active || asset || winget ? (
          <div className="actions">
            {active ? (
              <button type="button" className="primary" onClick={downloads}>
                查看下载进度 <ArrowUpRight size={16} aria-hidden />
              </button>
            ) : asset ? (
              <>
                <button
                  ref={downloadButton}
                  type="button"
                  className="primary download-file"
                  disabled={queuing !== null}
                  onClick={() => start("github")}
                >
                  <ArrowDownToLine size={16} aria-hidden /> {githubLabel}
                </button>
                {mirrorLabel ? (
                  <button type="button" className="secondary" disabled={queuing !== null} onClick={() => start("mirror")}>
                    {mirrorLabel}
                  </button>
                ) : null}
              </>
            ) : null}
            {winget ? (
              <button
                ref={wingetRef}
                type="button"
                className="secondary"
                disabled={winget.disabled}
                onClick={() => setConfirming(true)}
              >
                <PackageCheck size={16} aria-hidden /> {winget.label}
              </button>
            ) : null}
          </div>
        ) : null}
        {!confirming && asset?.mirror && asset.digest ? (
          <MirrorLinks key={asset.mirror} url={asset.mirror} digest={asset.digest} notice={notice} />
        ) : null}
        {asset ? <p className="hint">{fileHint(asset, info.status)}</p> : null}
      </>
    );
  }

  return (
    <dialog
      ref={dialog}
      className="detail"
      aria-label={item.title}
      onKeyDown={(event) => {
        // Handled here so the browser never closes the dialog by itself.
        if (event.key !== "Escape") return;
        event.preventDefault();
        onEscape();
      }}
      onCancel={(event) => {
        event.preventDefault();
        onEscape();
      }}
      onClick={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div className="detail-inner">
        <button ref={closeButton} type="button" className="icon-button close" aria-label="关闭详情" onClick={close}>
          <X size={20} aria-hidden />
        </button>
        <div className="detail-columns">
          <div className="detail-sidebar">
            <div className="app-heading">
              <AppIcon item={item} className="large" />
              <div>
                <h1>{item.title}</h1>
                <button type="button" className="link repo" onClick={() => openGithub(false)}>
                  {repo} <ArrowUpRight size={14} aria-hidden />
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
              {releaseInfo?.tag || item.version ? <span>{releaseInfo?.tag || item.version}</span> : null}
            </div>
            <p className="app-summary">{item.summary}</p>
            {installed ? (
              <p className="local-version">
                已安装 {actions.installed[repo]}
                {updatable ? " · 目录中有较新版本" : ""}
              </p>
            ) : null}
            <section className="package-panel">
              <div className="package-top">
                <strong>Windows · {machine.arch}</strong>
                {releaseInfo?.held ? null : (
                  <button type="button" className="link" onClick={() => openGithub(true)}>
                    全部发行版 <ExternalLink size={14} aria-hidden />
                  </button>
                )}
              </div>
              {state === "failure" ? (
                <div className="load-error">
                  <p>{loadError}</p>
                  <button type="button" className="secondary" onClick={() => setAttempt((count) => count + 1)}>
                    <RotateCw size={16} aria-hidden /> 重试
                  </button>
                </div>
              ) : state === "loading" ? (
                <p className="loading muted">
                  <LoaderCircle size={16} className="spin" aria-hidden /> 正在检查最新版本与可用安装包…
                </p>
              ) : state === "held" ? (
                <p className="held" role="alert">
                  <ShieldAlert size={18} aria-hidden /> 来源已暂停此项目的下载，请暂缓安装。
                </p>
              ) : (
                readyBlocks(releaseInfo!)
              )}
            </section>
            <button type="button" className="link" onClick={() => openGithub(false)}>
              访问 GitHub 仓库 <ExternalLink size={14} aria-hidden />
            </button>
          </div>
          <Suspense fallback={<section className="muted status-section">正在加载项目介绍…</section>}>
            <ProjectInfo
              platform={machine.platform}
              item={item}
              result={releaseInfo}
              shots={Array.isArray(item.screenshots) ? <ScreenshotCarousel urls={item.screenshots} /> : null}
            />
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
