// The program's own update: which transfer holds the offered installer and
// what the update panel says about it.
import { version } from "../../package.json";
import type { Manifest, Transfer, UpdateCheck } from "../types";
import { formatSize } from "./format";
import { isActiveTransfer } from "./transfers";

export const APP_VERSION: string = version;
/** The pseudo-repository of the installer's transfers. */
export const UPDATE_REPO = "@zarnix";

const INSTALLER_ENDINGS = ["-Setup.exe", "-macos-arm64.dmg", "-macos-x64.dmg"];
const NUMBERED = /^ \(([1-9]\d{0,2})\)$/;

type Release = Pick<Manifest, "file" | "size" | "sha256">;

/**
 * The newest record of the offered installer. A finished one also counts
 * under the numbered name the download manager gives when the plain one is
 * taken; any other only under the plain name.
 */
export function findUpdateTransfer(history: readonly Transfer[], release: Release | undefined): Transfer | undefined {
  if (!release || !INSTALLER_ENDINGS.some((ending) => release.file.endsWith(ending))) return undefined;
  const extension = release.file.slice(-4);
  const base = release.file.slice(0, -4);
  const numbered = (name: string) =>
    name.startsWith(base) && name.endsWith(extension) && NUMBERED.test(name.slice(base.length, name.length - extension.length));
  return history.find((record) => {
    if (record.repo !== UPDATE_REPO || record.size !== release.size) return false;
    if (record.status !== "complete") return record.name === release.file;
    return (
      (record.name === release.file || numbered(record.name)) &&
      record.done === record.size &&
      record.digest === release.sha256
    );
  });
}

export function readyTransfer(check: UpdateCheck | null, transfer: Transfer | undefined): Transfer | undefined {
  return check?.available && transfer?.status === "complete" ? transfer : undefined;
}

export function sourceLabel(source: UpdateCheck["source"]): string {
  return source === "github" ? "GitHub" : "魔搭社区";
}

export type UpdateOperation = "check" | "download" | "install" | null;

/** The status line's text after "当前版本 0.2.5 · ". */
export function updateStatusText(check: UpdateCheck | null, operation: UpdateOperation, error: string): string {
  if (operation === "check") return "正在检查更新…";
  if (!check) return error || "优先从 GitHub 检查，连接失败时使用魔搭";
  const source = sourceLabel(check.source);
  if (check.available) {
    return `可更新至 ${check.release.version} · Windows x64 安装版 · ${formatSize(check.release.size)} · ${source}`;
  }
  return `${check.release.version === APP_VERSION ? "已是最新版本" : "当前版本高于公开版本"} · ${source}`;
}

/** The paragraph above the buttons when no download runs. */
export function updateNote(ready: Transfer | undefined, transfer: Transfer | undefined): string {
  if (ready) return "已通过 SHA-256 校验。安装后会重新打开 Zarnix，收藏和下载记录都会保留。";
  if (transfer?.status === "failed") return transfer.message ?? "";
  return "下载后会校验 SHA-256。便携版用户如需保留免安装方式，请下载新版 ZIP。";
}

export function downloadLabel(operation: UpdateOperation, transfer: Transfer | undefined): string {
  if (operation === "download") return "正在核对版本…";
  return transfer ? "重新下载" : "下载安装包";
}

export function transferActive(transfer: Transfer | undefined): boolean {
  return transfer !== undefined && isActiveTransfer(transfer);
}
