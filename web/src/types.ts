// Records exchanged with the native core, as it serialises them.

export type Platform = "windows" | "macos" | "linux" | "android" | "web" | "ios";

export interface CatalogDownload {
  url: string;
  name: string;
  size: number;
  file: boolean;
  digest?: string;
}

/** One catalogue entry; the core passes unknown keys through untouched. */
export interface CatalogApp {
  fullName: string;
  owner?: string;
  name: string;
  description?: string;
  stars: number;
  pushedAt?: string;
  license?: string;
  language?: string | null;
  topics?: string[];
  version?: string | null;
  icon?: string | null;
  screenshots?: string[] | null;
  downloads?: Partial<Record<string, CatalogDownload>>;
  manifest?: string;
  categories?: string[];
  localCategory?: string | null;
  title?: string;
  summary?: string;
  [key: string]: unknown;
}

export interface Catalog {
  generatedAt: string;
  apps: CatalogApp[];
}

export interface Stats {
  stars: number;
  pushedAt: string;
  at: number;
}

export interface Charts {
  entries: Record<string, Stats>;
  checked: number;
  next: number;
  warning: string;
}

export interface Project {
  repo: string;
  category: string;
  summary: string;
}

export interface Issue {
  number: number;
  projects: Project[];
}

export interface Monthly {
  checked: number;
  issues: Issue[];
}

export type TransferStatus = "queued" | "downloading" | "complete" | "failed" | "cancelled";

export interface Transfer {
  id: number;
  repo: string;
  name: string;
  size: number;
  done: number;
  status: TransferStatus;
  message?: string;
  created: number;
  digest: string;
}

export interface Machine {
  platform: Platform;
  arch: "ARM64" | "x64" | "x86";
  packages: Record<string, string>;
  directory: string;
}

export interface StartupSnapshot {
  catalog: Catalog;
  charts: Charts;
  monthly: Monthly;
  saved: string[];
  history: Transfer[];
  machine: Machine;
}

export type Source = "github" | "mirror";

export interface AssetView {
  name: string;
  size: number;
  digest: string | null;
  mirror: string | null;
}

export interface ReleaseInfo {
  tag: string;
  notes: string;
  published: string;
  assets: AssetView[];
  held: boolean;
  fallback: boolean;
  status: string;
}

export interface Manifest {
  version: string;
  target: string;
  file: string;
  size: number;
  sha256: string;
  publishedAt: string;
  notes: string;
}

export interface UpdateCheck {
  source: "github" | "modelscope";
  available: boolean;
  release: Manifest;
}

/** Keys are "start:end" UTF-16 offsets into the README text. */
export type Translations = Record<string, string>;

export interface Readme {
  text: string;
  path: string;
  stale: boolean;
  truncated: boolean;
  revision: string;
  translations: Translations;
}
