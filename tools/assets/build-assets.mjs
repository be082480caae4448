#!/usr/bin/env node
// Builds the front end's embedded images from the sources in data/:
//
//   1. collect: for catalogue apps without an icon of their own repository
//      (data/icons/repos/, listed in data/icons/repos.json with the repository,
//      path and commit each came from), and for monthly
//      repositories, the icons that the CC0 icon set in web's npm packages
//      (simple-icons) has, written as tile SVGs under data/icons/; the three
//      banners drawn by banners.mjs, written to data/banners/.
//   2. render: the repositories' PNG icons and every source SVG to WebP under
//      web/public/ (app icons at most 160 px, monthly icons 96 px, banners
//      2400 x 780), and the icon tables in web/src/generated/iconTables.ts
//      written from the files that exist.
//
// Usage: node tools/assets/build-assets.mjs [--render-only]
// Needs rsvg-convert (librsvg2-bin) and cwebp (webp).
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { BANNER_HEIGHT, BANNER_WIDTH, banners } from "./banners.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const DATA = join(ROOT, "data");
const WEB = join(ROOT, "web");
const ICON_SOURCES = join(DATA, "icons");
const SOURCES_FILE = join(ICON_SOURCES, "sources.json");
// Icons taken from the apps' own repositories, with the file and commit each came from.
const REPO_ICONS = join(ICON_SOURCES, "repos");
const REPO_ICONS_FILE = join(ICON_SOURCES, "repos.json");

const APP_ICON_PX = 160;
const MONTHLY_ICON_PX = 96;

const readJson = (file) => JSON.parse(readFileSync(file, "utf8"));
const fileName = (repo) => repo.replace("/", "__");
const norm = (text) => text.toLowerCase().normalize("NFKD").replace(/[^a-z0-9]/g, "");

// Repository names too generic to stand for one brand.
const GENERIC = new Set(["app", "apps", "desktop", "client", "server", "core", "cli", "files", "notes", "player", "terminal", "editor", "shell", "docs", "www", "web", "api", "sdk", "tools", "awesome"]);

const REPOSITORY = /^[A-Za-z0-9._-]+\/[A-Za-z0-9._-]+$/;

/** Lower-cased repository name -> PNG file name, for the apps whose repositories gave an icon. */
function repositoryIcons() {
  const icons = new Map();
  if (!existsSync(REPO_ICONS_FILE)) return icons;
  for (const { fullName, file, repo, path, commit } of readJson(REPO_ICONS_FILE).apps) {
    if (!file) continue;
    if (file !== `${fileName(fullName)}.png` || !existsSync(join(REPO_ICONS, file))) {
      throw new Error(`repos.json: ${fullName} names ${file}, which is not in ${REPO_ICONS}`);
    }
    // The repository stands in its own field; a path is only a path in it.
    if (!REPOSITORY.test(repo ?? "") || typeof path !== "string" || /^[^/:]+\/[^/:]+:/.test(path) || !/^[0-9a-f]{40}$/.test(commit ?? "")) {
      throw new Error(`repos.json: ${fullName} needs the repository, the path in it and the commit of its icon`);
    }
    icons.set(fullName.toLowerCase(), file);
  }
  return icons;
}

function catalogueApps() {
  const apps = [];
  for (const name of ["builtin_catalog.json", "manifest_catalog.json"]) {
    const file = join(DATA, name);
    if (!existsSync(file)) continue;
    for (const app of readJson(file).apps ?? []) {
      if (typeof app.fullName === "string" && app.downloads?.windows?.file === true) apps.push(app);
    }
  }
  return apps;
}

function curatedTitles() {
  const file = join(WEB, "src/data/curated.ts");
  const titles = new Map();
  for (const match of readFileSync(file, "utf8").matchAll(/"([^"]+\/[^"]+)": \{ title: "([^"]+)"/g)) {
    titles.set(match[1], match[2]);
  }
  return titles;
}

function monthlyRepos() {
  const file = join(DATA, "monthly/issues.json");
  if (!existsSync(file)) return [];
  const seen = new Map();
  for (const issue of readJson(file)) {
    for (const project of issue.projects) {
      const key = project.repo.toLowerCase();
      if (!seen.has(key)) seen.set(key, project.repo);
    }
  }
  return [...seen.values()];
}

function iconIndex(simpleIcons) {
  const index = new Map();
  for (const icon of Object.values(simpleIcons)) {
    if (!icon || typeof icon.slug !== "string") continue;
    for (const key of [norm(icon.slug), norm(icon.title)]) if (key.length >= 3 && !index.has(key)) index.set(key, icon);
  }
  return index;
}

// Icons that carry a licence of their own are used only when it is permissive;
// the rest of the set is CC0.
const PERMISSIVE = new Set(["CC0-1.0", "MIT", "Apache-2.0", "BSD-2-Clause", "BSD-3-Clause", "ISC"]);

function usable(icon) {
  return !icon.license || PERMISSIVE.has(icon.license.type);
}

/**
 * A brand icon counts as the repository's only with a second sign: our own
 * curated title names it, the catalogue's title names it in other words than
 * the bare repository name, the icon was taken from the owner's GitHub
 * account, or owner and project share their name (FFmpeg/FFmpeg,
 * zed-industries/zed, elastic/elasticsearch). Common words such as "delta"
 * name too many things to count on their own.
 */
function findIcon(index, repo, { curated, title } = {}) {
  const [owner = "", name = ""] = repo.split("/");
  const ownerKey = norm(owner);
  const nameKey = norm(name);
  const fromOwner = (icon) => (icon.source ?? "").toLowerCase().includes(`github.com/${owner.toLowerCase()}/`);
  const sharedName =
    ownerKey === nameKey ||
    (nameKey.length >= 4 && ownerKey.includes(nameKey)) ||
    (ownerKey.length >= 4 && nameKey.startsWith(ownerKey));
  const tries = [];
  if (curated && !GENERIC.has(norm(curated))) tries.push([norm(curated), () => true]);
  if (title && norm(title) !== nameKey && !GENERIC.has(norm(title))) tries.push([norm(title), () => true]);
  if (!GENERIC.has(name.toLowerCase())) tries.push([nameKey, (icon) => fromOwner(icon) || sharedName]);
  if (nameKey.length >= 3 && ownerKey.startsWith(nameKey)) tries.push([ownerKey, () => true]);
  for (const [key, confirmed] of tries) {
    const icon = key.length >= 3 ? index.get(key) : undefined;
    if (icon && usable(icon) && confirmed(icon)) return icon;
  }
  return undefined;
}

function luminance(hex) {
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** The brand glyph in white (dark for light brand colours) on a rounded tile of its colour. */
function tileSvg(icon) {
  const glyph = luminance(icon.hex) > 0.62 ? "#1b1f24" : "#ffffff";
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">` +
    `<rect width="24" height="24" rx="5.4" fill="#${icon.hex}"/>` +
    `<g transform="translate(5 5) scale(0.5833)"><path fill="${glyph}" d="${icon.path}"/></g></svg>\n`
  );
}

function collect() {
  const require = createRequire(join(WEB, "package.json"));
  let simpleIcons;
  try {
    simpleIcons = require("simple-icons");
  } catch {
    console.log("simple-icons is not installed in web/node_modules; keeping the collected icons");
    return;
  }
  const index = iconIndex(simpleIcons);
  const titles = curatedTitles();
  const sources = { apps: {}, monthly: {} };
  const appDir = join(ICON_SOURCES, "apps");
  const monthlyDir = join(ICON_SOURCES, "monthly");
  for (const dir of [appDir, monthlyDir]) {
    rmSync(dir, { recursive: true, force: true });
    mkdirSync(dir, { recursive: true });
  }

  // The app's own icon comes first; a brand mark only stands in where there is none.
  const appRepos = new Set(repositoryIcons().keys());
  for (const app of catalogueApps()) {
    const key = app.fullName.toLowerCase();
    if (appRepos.has(key)) continue;
    const icon = findIcon(index, app.fullName, { curated: titles.get(app.fullName), title: app.title });
    if (!icon) continue;
    appRepos.add(key);
    sources.apps[app.fullName] = `simple-icons:${icon.slug}`;
    writeFileSync(join(appDir, `${fileName(app.fullName)}.svg`), tileSvg(icon));
  }
  for (const repo of monthlyRepos()) {
    // An app icon of the same repository is used in its place.
    if (appRepos.has(repo.toLowerCase())) continue;
    const icon = findIcon(index, repo, { curated: titles.get(repo) });
    if (!icon) continue;
    sources.monthly[repo] = `simple-icons:${icon.slug}`;
    writeFileSync(join(monthlyDir, `${fileName(repo)}.svg`), tileSvg(icon));
  }
  writeFileSync(SOURCES_FILE, `${JSON.stringify(sources, null, 2)}\n`);

  const bannerDir = join(DATA, "banners");
  mkdirSync(bannerDir, { recursive: true });
  for (const [name, draw] of Object.entries(banners)) writeFileSync(join(bannerDir, `${name}.svg`), draw());
  console.log(`collected ${Object.keys(sources.apps).length} app brand marks and ${Object.keys(sources.monthly).length} monthly icons`);
}

/** A repository's PNG icon, kept at its own size (at most APP_ICON_PX) and its transparency. */
function encodePng(pngFile, webpFile) {
  const width = readFileSync(pngFile).readUInt32BE(16);
  const height = readFileSync(pngFile).readUInt32BE(20);
  const resize = Math.max(width, height) > APP_ICON_PX ? ["-resize", ...(width >= height ? [String(APP_ICON_PX), "0"] : ["0", String(APP_ICON_PX)])] : [];
  execFileSync("cwebp", ["-quiet", "-q", "84", "-m", "6", "-alpha_q", "100", ...resize, pngFile, "-o", webpFile]);
}

function rasterise(svgFile, webpFile, width, height, lossless) {
  const scratch = mkdtempSync(join(tmpdir(), "zarnix-assets-"));
  try {
    const png = join(scratch, "image.png");
    execFileSync("rsvg-convert", ["-w", String(width), "-h", String(height), "-o", png, svgFile]);
    const quality = lossless ? ["-lossless", "-exact"] : ["-q", "84", "-m", "6"];
    execFileSync("cwebp", ["-quiet", ...quality, png, "-o", webpFile]);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

function renderDir(sourceDir, targetDir, size) {
  rmSync(targetDir, { recursive: true, force: true });
  mkdirSync(targetDir, { recursive: true });
  const names = existsSync(sourceDir) ? readdirSync(sourceDir).filter((name) => name.endsWith(".svg")).sort() : [];
  for (const name of names) rasterise(join(sourceDir, name), join(targetDir, `${basename(name, ".svg")}.webp`), size, size, true);
  return names.map((name) => basename(name, ".svg"));
}

function render() {
  const appDir = join(WEB, "public/icons");
  const marks = renderDir(join(ICON_SOURCES, "apps"), appDir, APP_ICON_PX);
  const own = [...repositoryIcons().values()].sort().map((file) => basename(file, ".png"));
  for (const name of own) {
    if (marks.includes(name)) throw new Error(`${name}: both a brand mark and the repository's icon`);
    encodePng(join(REPO_ICONS, `${name}.png`), join(appDir, `${name}.webp`));
  }
  const apps = [...marks, ...own].sort();
  const monthlyFiles = new Set(renderDir(join(ICON_SOURCES, "monthly"), join(WEB, "public/monthly-icons"), MONTHLY_ICON_PX));
  for (const name of Object.keys(banners)) {
    rasterise(join(DATA, "banners", `${name}.svg`), join(WEB, "public", `${name}.webp`), BANNER_WIDTH, BANNER_HEIGHT, false);
  }

  const sources = existsSync(SOURCES_FILE) ? readJson(SOURCES_FILE) : { monthly: {} };
  const monthly = Object.fromEntries(
    Object.entries(sources.monthly).filter(([repo]) => monthlyFiles.has(fileName(repo))).sort(([a], [b]) => (a < b ? -1 : 1)),
  );
  const table =
    "// Generated by tools/assets/build-assets.mjs from the files it wrote; do not edit.\n" +
    `export const appIconAssets: readonly string[] = ${JSON.stringify(apps, null, 2)};\n` +
    `export const monthlyIconSources: Readonly<Record<string, string>> = ${JSON.stringify(monthly, null, 2)};\n`;
  writeFileSync(join(WEB, "src/generated/iconTables.ts"), table);
  console.log(
    `rendered ${apps.length} app icons (${own.length} of the apps' own, ${marks.length} brand marks), ` +
      `${monthlyFiles.size} monthly icons and ${Object.keys(banners).length} banners`,
  );
}

if (!process.argv.includes("--render-only")) collect();
render();
