// The lists of the favourites and library pages.

/** Favourites in their saved order; those the catalogue no longer holds are left out. */
export function favouriteItems<T>(saved: Iterable<string>, index: ReadonlyMap<string, T>): T[] {
  const list: T[] = [];
  for (const repo of saved) {
    const item = index.get(repo);
    if (item) list.push(item);
  }
  return list;
}

/** Catalogue items with an installed version (also an empty one), in catalogue order. */
export function installedItems<T extends { fullName: string }>(
  items: readonly T[],
  installed: Readonly<Record<string, string>>,
): T[] {
  return items.filter((item) => Object.hasOwn(installed, item.fullName));
}

export function updatableItems<T extends { fullName: string }>(installedList: readonly T[], updates: ReadonlySet<string>): T[] {
  return installedList.filter((item) => updates.has(item.fullName));
}
