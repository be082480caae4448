// The only module that talks to the desktop shell. The shell injects
// window.__ZARNIX__ before the page runs; its absence means the page was
// opened outside the desktop program.
import type {
  Catalog,
  Charts,
  Monthly,
  ReleaseInfo,
  Readme,
  Source,
  StartupSnapshot,
  Transfer,
  Translations,
  UpdateCheck,
} from "./types";

type None = Record<string, never>;

/** Every native command: its argument object and its answer. */
export interface Commands {
  startup: { args: None; answer: StartupSnapshot };
  favorite: { args: { repo: string; saved: boolean }; answer: string[] };
  github: { args: { repo: string; releases: boolean }; answer: null };
  search_github: { args: { query: string }; answer: null };
  open_monthly: { args: { number: number; repo: string | null }; answer: null };
  download: { args: { repo: string; name: string; source: Source }; answer: Transfer };
  remove_transfer: { args: { id: number }; answer: null };
  cancel: { args: { id: number }; answer: null };
  reveal: { args: { id: number | null }; answer: null };
  sync_catalog: { args: None; answer: Catalog };
  refresh_charts: { args: { manual: boolean }; answer: Charts };
  refresh_monthly: { args: None; answer: Monthly };
  monthly_icons: { args: { repos: string[] }; answer: Record<string, string> };
  release: { args: { repo: string }; answer: ReleaseInfo };
  installed: { args: None; answer: Record<string, string> };
  install: { args: { repo: string; upgrade: boolean }; answer: null };
  readme: { args: { repo: string }; answer: Readme };
  translate_readme: {
    args: { repo: string; revision: string; ranges: [number, number][] };
    answer: Translations;
  };
  check_update: { args: None; answer: UpdateCheck };
  download_update: { args: { sha256: string }; answer: Transfer };
  install_update: { args: { id: number }; answer: null };
}

export type CommandName = keyof Commands;
export type Args<K extends CommandName> = Commands[K]["args"];
export type Answer<K extends CommandName> = Commands[K]["answer"];

/** Events the shell pushes to the page, with their payloads. */
export interface Events {
  transfer: Transfer;
}

export interface DesktopBridge {
  invoke(command: string, args: object): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __ZARNIX__?: DesktopBridge;
  }
}

export const OUTSIDE_SHELL = "请通过 Zarnix 桌面程序启动";

function bridge(): DesktopBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__ZARNIX__;
}

export function insideShell(): boolean {
  return bridge() !== undefined;
}

type ArgList<K extends CommandName> = Args<K> extends None ? [args?: None] : [args: Args<K>];

/** Calls one native command; rejects with the core's finished text. */
export function invokeDesktop<K extends CommandName>(command: K, ...rest: ArgList<K>): Promise<Answer<K>> {
  const shell = bridge();
  if (!shell) return Promise.reject(new Error(OUTSIDE_SHELL));
  return shell.invoke(command, rest[0] ?? {}) as Promise<Answer<K>>;
}

/** Subscribes to one shell event; resolves to the function that ends it. */
export function listenDesktop<E extends keyof Events>(
  event: E,
  callback: (payload: Events[E]) => void,
): Promise<() => void> {
  const shell = bridge();
  if (!shell) return Promise.reject(new Error(OUTSIDE_SHELL));
  return shell.listen(event, (payload) => callback(payload as Events[E]));
}

export function subscribeTransfers(callback: (transfer: Transfer) => void): Promise<() => void> {
  return listenDesktop("transfer", callback);
}

/** The text a failed call is shown as: the rejection value, unchanged. */
export function failureText(reason: unknown): string {
  return String(reason);
}
