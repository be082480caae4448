// Every app of the built-in data must reach a Chinese reader with a Chinese
// summary, and from one source only: a curated row here or the overlay's own.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { shapeCatalog } from "../lib/catalog";
import type { CatalogApp } from "../types";
import { catalogueInForce } from "./catalogueInForce";
import { curatedApps } from "./curated";

const DATA = join(__dirname, "../../../data");
const documentApps = (file: string): CatalogApp[] => JSON.parse(readFileSync(join(DATA, file), "utf8")).apps;
const builtin = documentApps("builtin_catalog.json");
const overlay = documentApps("manifest_catalog.json");

const HAN = /[\u3400-\u9fff]/;
const hasChinese = (text: unknown) => typeof text === "string" && HAN.test(text);

const inForce = () => catalogueInForce(builtin, overlay);

describe("built-in Chinese summaries", () => {
  it("shows every app in force with a Chinese summary", () => {
    const items = shapeCatalog(inForce());
    const windows = builtin.filter((app) => app.downloads?.windows?.file === true);
    expect(items).toHaveLength(windows.length + overlay.length);
    expect(items.filter((item) => !hasChinese(item.summary)).map((item) => item.fullName)).toEqual([]);
  });

  it("keeps each app's Chinese summary in one source", () => {
    const described = new Set(overlay.filter((app) => hasChinese(app.summary)).map((app) => app.fullName.toLowerCase()));
    expect(Object.keys(curatedApps).filter((name) => described.has(name.toLowerCase()))).toEqual([]);
  });

  it("keys every row by the exact name of a built-in app", () => {
    // A row under another letter case would never be looked up.
    const names = new Set(builtin.map((app) => app.fullName));
    expect(Object.keys(curatedApps).filter((name) => !names.has(name))).toEqual([]);
  });

  it("writes every row as a title and a one-line Chinese summary", () => {
    const faults = Object.entries(curatedApps)
      .filter(([, row]) => !row.title.trim() || row.title !== row.title.trim() || !hasChinese(row.summary)
        || /[\n。]/.test(row.summary) || row.summary !== row.summary.trim())
      .map(([name]) => name);
    expect(faults).toEqual([]);
  });
});
