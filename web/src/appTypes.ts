// What the shell hands to its pages.
import type { DisplayItem } from "./lib/catalog";
import type { Platform } from "./types";

export const RAIL_PAGES = ["explore", "apps", "charts", "monthly", "saved", "downloads", "library", "settings"] as const;
export type RailPage = (typeof RAIL_PAGES)[number];
export type PageId = RailPage | "picks" | "recent" | "search";
export type ListPageId = "apps" | "charts" | "picks" | "recent" | "search";

/** Enough of an item to open its dialog or draw its icon. */
export type ItemRef = DisplayItem;

export interface Actions {
  platform: Platform;
  saved: ReadonlySet<string>;
  installed: Readonly<Record<string, string>>;
  updates: ReadonlySet<string>;
  busy: ReadonlySet<string>;
  /** `file` names the release file to select when the release still lists it. */
  open: (item: DisplayItem, focusFile?: boolean, file?: string) => void;
  save: (item: DisplayItem) => void;
}
