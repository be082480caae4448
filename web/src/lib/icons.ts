// Lookup of the icon files the build embeds.
import { appIconAssets, monthlyIconSources } from "../generated/iconTables";
import { avatarHost } from "./hosts";

const AVATAR_PREFIX = `https://${avatarHost}/`;

export function monthlyIconPath(repo: string, source: string): string {
  const owner = repo.split("/")[0] ?? repo;
  return source.startsWith(AVATAR_PREFIX)
    ? `/monthly-icons/${owner}.webp`
    : `/monthly-icons/${repo.replace("/", "__")}.webp`;
}

export function buildIconPaths(
  apps: readonly string[],
  monthly: Readonly<Record<string, string>>,
): Map<string, string> {
  const paths = new Map<string, string>();
  for (const [repo, source] of Object.entries(monthly)) paths.set(repo.toLowerCase(), monthlyIconPath(repo, source));
  // App icons replace a monthly icon of the same repository.
  for (const name of apps) paths.set(name.replace("__", "/").toLowerCase(), `/icons/${name}.webp`);
  return paths;
}

export const iconPaths = buildIconPaths(appIconAssets, monthlyIconSources);
