import { ArrowDown, FolderOpen, RefreshCw, RotateCw } from "lucide-react";
import { failureText } from "../bridge";
import { commands } from "../commands";
import type { SelfUpdateStore } from "../hooks/useSelfUpdate";
import { formatSize } from "../lib/format";
import { APP_VERSION, downloadLabel, transferActive, updateNote, updateStatusText } from "../lib/selfUpdate";
import "./UpdatePanel.css";

/** Installs the verified installer; shown only once there is one. */
export function UpdateInstallButton({ state }: { state: SelfUpdateStore }) {
  if (!state.ready) return null;
  const installing = state.operation === "install";
  return (
    <button
      type="button"
      className="primary"
      title="安装更新后只重启 Zarnix"
      disabled={state.operation !== null}
      onClick={state.install}
    >
      <RotateCw size={16} className={installing ? "spin" : undefined} aria-hidden />
      {installing ? "正在安装…" : "安装并重启"}
    </button>
  );
}

export function UpdatePanel({ state, notice }: { state: SelfUpdateStore; notice: (text: string) => void }) {
  const { check, operation, error, transfer, ready } = state;
  const active = transferActive(transfer);
  const failed = (reason: unknown) => notice(failureText(reason));

  return (
    <section className="setting app-update">
      <div className="update-head">
        <h2>Zarnix 更新</h2>
        <p className="muted selectable">
          当前版本 {APP_VERSION} · {updateStatusText(check, operation, error)}
        </p>
        {check && error ? (
          <p className="update-alert selectable" role="alert">
            {error}，以下为上次检查结果。
          </p>
        ) : null}
      </div>
      <button type="button" className="secondary" disabled={operation !== null || active} onClick={state.refresh}>
        <RefreshCw size={16} className={operation === "check" ? "spin" : undefined} aria-hidden />
        检查更新
      </button>
      {check?.available ? (
        <div className="update-notes">
          {check.release.notes ? <p className="release-notes selectable">{check.release.notes}</p> : null}
          {transfer && active ? (
            <>
              {transfer.message ? <p className="muted">{transfer.message}</p> : null}
              <progress aria-label="Zarnix 更新下载进度" max={transfer.size} value={transfer.done} />
              <p className="update-progress muted">
                {formatSize(transfer.done)} / {formatSize(transfer.size)}
                <button type="button" className="link" onClick={() => commands.cancel(transfer.id).catch(failed)}>
                  取消下载
                </button>
              </p>
            </>
          ) : (
            <>
              <p className={transfer?.status === "failed" && !ready ? "update-failed" : "muted"}>{updateNote(ready, transfer)}</p>
              <div className="update-actions">
                <UpdateInstallButton state={state} />
                {ready ? (
                  <button type="button" className="secondary" onClick={() => commands.reveal(ready.id).catch(failed)}>
                    <FolderOpen size={16} aria-hidden />
                    显示文件
                  </button>
                ) : null}
                <button type="button" className={ready ? "link" : "primary"} disabled={operation !== null} onClick={state.download}>
                  <ArrowDown size={16} aria-hidden />
                  {downloadLabel(operation, transfer)}
                </button>
              </div>
            </>
          )}
        </div>
      ) : null}
    </section>
  );
}
