// Turns the merged catalogue and the star charts into the display items that
// every page shows.
import { curatedApps } from "../data/curated";
import type { Catalog, CatalogApp, Charts, Platform } from "../types";
import { CATEGORY_LABELS, classifyApp, isCategoryId, type CategoryId } from "./categories";

export interface DisplayItem extends CatalogApp {
  title: string;
  summary: string;
  groups: CategoryId[];
  search: string;
}

const isOverlayEntry = (app: CatalogApp) => typeof app.manifest === "string";

export function applyChartStats(catalog: Catalog, charts: Charts): CatalogApp[] {
  const generated = Date.parse(catalog.generatedAt);
  return catalog.apps.map((app) => {
    const entry = charts.entries[app.fullName.toLowerCase()];
    if (!entry) return app;
    // A plain entry already carries the publisher's counts from generation
    // time; only newer chart values improve on them.
    if (!isOverlayEntry(app) && entry.at * 1000 < generated) return app;
    return { ...app, stars: entry.stars, pushedAt: entry.pushedAt };
  });
}

function chosenCategory(app: CatalogApp): unknown {
  const curated = curatedApps[app.fullName];
  if (curated) return curated.category;
  if (app.localCategory) return app.localCategory;
  if (isOverlayEntry(app)) return app.categories?.[0];
  return undefined;
}

type DisplayKeys = Pick<DisplayItem, "title" | "summary" | "groups" | "search">;

// The same object as { ...app, ...keys }, built key by key: adding keys after
// a spread leaves each object its own hidden class, which costs several times
// as much over a whole catalogue at start. A "__proto__" key takes the spread,
// which copies it as a plain key where an assignment would set the prototype.
function displayItem(app: CatalogApp, keys: DisplayKeys): DisplayItem {
  const item: Record<string, unknown> = {};
  for (const key of Object.keys(app)) {
    if (key === "__proto__") return { ...app, ...keys };
    item[key] = app[key];
  }
  item.title = keys.title;
  item.summary = keys.summary;
  item.groups = keys.groups;
  item.search = keys.search;
  return item as DisplayItem;
}

export function shapeCatalog(apps: readonly CatalogApp[], platform: Platform = "windows"): DisplayItem[] {
  const items: DisplayItem[] = [];
  for (const app of apps) {
    if (app.downloads?.[platform]?.file !== true) continue;
    const curated = curatedApps[app.fullName];
    const title = curated?.title || app.title || app.name;
    const summary = curated?.summary || app.summary || app.description || "";
    const category = chosenCategory(app);
    const groups: CategoryId[] = isCategoryId(category) ? [category] : classifyApp(app);
    // Concatenated rather than joined from a spread array: this runs for every
    // app at start.
    let search = `${title ?? ""} ${summary} ${app.fullName} ${app.description ?? ""} ${app.license ?? ""} ${app.language ?? ""}`;
    for (const id of groups) search += ` ${CATEGORY_LABELS[id]}`;
    for (const topic of app.topics ?? []) search += ` ${topic ?? ""}`;
    search = search.toLowerCase();
    items.push(displayItem(app, { title, summary, groups, search }));
  }
  return items;
}

export function indexItems(items: readonly DisplayItem[]): Map<string, DisplayItem> {
  return new Map(items.map((item) => [item.fullName, item]));
}
