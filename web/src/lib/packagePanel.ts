// What the detail dialog's package panel shows for one release answer.
import type { AssetView, ReleaseInfo, Source } from "../types";

export type PanelState = "failure" | "loading" | "held" | "ready";

export function panelState(info: ReleaseInfo | null, loadError: string): PanelState {
  if (loadError) return "failure";
  if (!info) return "loading";
  return info.held ? "held" : "ready";
}

/** The file selected when a release arrives: the preferred one while the release lists it, else the first. */
export function initialFile(info: ReleaseInfo, preferred: string): string {
  if (preferred && info.assets.some((asset) => asset.name === preferred)) return preferred;
  return info.assets[0]?.name ?? "";
}

export function chosenAsset(info: ReleaseInfo | null, file: string): AssetView | undefined {
  return info?.assets.find((asset) => asset.name === file);
}

/** The label of the download button for a source, or null when that button is not drawn. */
export function downloadLabel(asset: AssetView, source: Source, queuing: Source | null): string | null {
  if (source === "mirror" && !asset.mirror) return null;
  if (queuing === source) return "正在加入队列…";
  if (source === "mirror") return "镜像下载";
  return asset.mirror ? "GitHub 直连" : "下载文件";
}

export interface WingetInput {
  repo: string;
  packageId: string | undefined;
  installed: boolean;
  updatable: boolean;
  installing: string;
  queuing: Source | null;
}

/** The WinGet button of the ready state, or null when there is none. */
export function wingetButton(input: WingetInput): { label: string; disabled: boolean } | null {
  if (!input.packageId || (input.installed && !input.updatable)) return null;
  const label = input.installing === input.repo ? "正在处理…" : `WinGet ${input.installed ? "更新" : "安装"}`;
  return { label, disabled: input.installing !== "" || input.queuing !== null };
}

const SOURCE_NOTES: Record<string, string> = {
  unlisted: "Palmcat 未收录，请核对来源。",
  unknown: "暂时无法获取收录方的安全状态。",
  unscanned: "Palmcat 尚未扫描此项目。",
};

/** The line under the chosen file: the check it gets, then what is known of its source. */
export function fileHint(asset: AssetView, status: string): string {
  const check = asset.digest ? "在 Zarnix 内下载会自动校验文件。" : "GitHub 未提供校验值，请核对来源。";
  return check + (Object.hasOwn(SOURCE_NOTES, status) ? SOURCE_NOTES[status] : "");
}

function cutChars(chars: readonly string[], keep: number): string {
  const head = Math.floor(keep / 3);
  return `${chars.slice(0, head).join("")}…${chars.slice(chars.length - (keep - head)).join("")}`;
}

/** Length in characters of the beginning all `names` share. */
export function sharedStart(names: readonly string[]): number {
  if (names.length < 2) return 0;
  const lists = names.map((name) => Array.from(name));
  const first = lists[0]!;
  let length = 0;
  while (lists.every((chars) => length < chars.length && chars[length] === first[length])) length++;
  return length;
}

/**
 * A file name that `fits`, cut in the middle when it must be. The files of one
 * release tell themselves apart after the beginning they share (`shared`
 * characters) and at their end (processor, kind, extension): that beginning
 * gives way first, then the rest is cut keeping two thirds of it from the end.
 * Without a shared beginning the whole name is cut that way.
 */
export function middleCut(name: string, fits: (text: string) => boolean, shared = 0): string {
  if (fits(name)) return name;
  const chars = Array.from(name);
  if (shared > 0 && shared < chars.length) {
    const rest = chars.slice(shared);
    for (let length = shared - 1; length >= 0; length--) {
      const text = `${chars.slice(0, length).join("")}…${rest.join("")}`;
      if (fits(text)) return text;
    }
    for (let keep = rest.length - 1; keep > 1; keep--) {
      const text = `…${cutChars(rest, keep)}`;
      if (fits(text)) return text;
    }
  }
  for (let keep = chars.length - 1; keep > 1; keep--) {
    const text = cutChars(chars, keep);
    if (fits(text)) return text;
  }
  return `…${chars.at(-1) ?? ""}`;
}

/** "sha512:ab…" → the algorithm's display name and the hexadecimal part. */
export function splitDigest(digest: string): { algorithm: string; hex: string } {
  const colon = digest.indexOf(":");
  const kind = colon < 0 ? digest : digest.slice(0, colon);
  return { algorithm: kind === "sha512" ? "SHA-512" : "SHA-256", hex: colon < 0 ? "" : digest.slice(colon + 1) };
}

/** The screenshots a carousel can show, in list order. */
export function shownScreens(urls: readonly unknown[], failed: ReadonlySet<string>, allowed: (url: string) => boolean): string[] {
  return urls.filter((url): url is string => typeof url === "string" && allowed(url) && !failed.has(url));
}
