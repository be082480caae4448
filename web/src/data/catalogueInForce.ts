// For tests and benches: the catalogue the page is handed, made the way the
// core merges the overlay at start.
import type { CatalogApp } from "../types";

/**
 * A base entry keeps none of the curated keys of its own, an overlay entry of
 * the same repository (letter case aside) lends it its title, summary and
 * first category, and every other overlay entry is appended.
 */
export function catalogueInForce(base: readonly CatalogApp[], overlay: readonly CatalogApp[]): CatalogApp[] {
  const merged = base.map(({ manifest: _m, title: _t, summary: _s, localCategory: _c, ...entry }) => entry as CatalogApp);
  const positions = new Map(merged.map((entry, i) => [entry.fullName.toLowerCase(), i]));
  for (const item of overlay) {
    const localCategory = item.categories?.[0] ?? null;
    const at = positions.get(item.fullName.toLowerCase());
    if (at === undefined) merged.push({ ...item, localCategory });
    else merged[at] = { ...merged[at]!, title: item.title, summary: item.summary, localCategory };
  }
  return merged;
}
