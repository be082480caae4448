// One thin wrapper per command, fixing its argument keys.
import { invokeDesktop } from "./bridge";
import type { Source } from "./types";

export const commands = {
  startup: () => invokeDesktop("startup"),
  favorite: (repo: string, saved: boolean) => invokeDesktop("favorite", { repo, saved }),
  syncCatalog: () => invokeDesktop("sync_catalog"),
  installed: () => invokeDesktop("installed"),
  install: (repo: string, upgrade: boolean) => invokeDesktop("install", { repo, upgrade }),
  removeTransfer: (id: number) => invokeDesktop("remove_transfer", { id }),
  refreshCharts: (manual: boolean) => invokeDesktop("refresh_charts", { manual }),
  refreshMonthly: () => invokeDesktop("refresh_monthly"),
  monthlyIcons: (repos: string[]) => invokeDesktop("monthly_icons", { repos }),
  openMonthly: (number: number, repo: string | null = null) => invokeDesktop("open_monthly", { number, repo }),
  searchGithub: (query: string) => invokeDesktop("search_github", { query }),
  release: (repo: string) => invokeDesktop("release", { repo }),
  download: (repo: string, name: string, source: Source) => invokeDesktop("download", { repo, name, source }),
  openGithub: (repo: string, releases = false) => invokeDesktop("github", { repo, releases }),
  cancel: (id: number) => invokeDesktop("cancel", { id }),
  reveal: (id: number | null) => invokeDesktop("reveal", { id }),
  checkUpdate: () => invokeDesktop("check_update"),
  downloadUpdate: (sha256: string) => invokeDesktop("download_update", { sha256 }),
  installUpdate: (id: number) => invokeDesktop("install_update", { id }),
  readme: (repo: string) => invokeDesktop("readme", { repo }),
  translateReadme: (repo: string, revision: string, ranges: [number, number][]) =>
    invokeDesktop("translate_readme", { repo, revision, ranges }),
};
