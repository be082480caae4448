// The icon tables must name exactly the image files that the build embeds.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { featuredApps } from "../data/featured";
import { appIconAssets, monthlyIconSources } from "../generated/iconTables";
import { iconPaths, monthlyIconPath } from "./icons";

const PUBLIC = join(__dirname, "../../public");
const webpFiles = (dir: string) =>
  readdirSync(join(PUBLIC, dir))
    .filter((name) => name.endsWith(".webp"))
    .sort();

/** Width and height of a WebP file, from its first chunk. */
function webpSize(file: string): [number, number] {
  const data = readFileSync(file);
  expect(data.toString("ascii", 0, 4)).toBe("RIFF");
  expect(data.toString("ascii", 8, 12)).toBe("WEBP");
  const chunk = data.toString("ascii", 12, 16);
  if (chunk === "VP8 ") return [data.readUInt16LE(26) & 0x3fff, data.readUInt16LE(28) & 0x3fff];
  if (chunk === "VP8L") {
    const bits = data.readUInt32LE(21);
    return [(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1];
  }
  if (chunk === "VP8X") return [data.readUIntLE(24, 3) + 1, data.readUIntLE(27, 3) + 1];
  throw new Error(`unknown WebP chunk ${chunk}`);
}

describe("embedded images", () => {
  it("lists every app icon file once", () => {
    expect(webpFiles("icons")).toEqual([...appIconAssets].map((name) => `${name}.webp`).sort());
  });

  it("names exactly the monthly icon files", () => {
    const named = new Set(Object.entries(monthlyIconSources).map(([repo, source]) => monthlyIconPath(repo, source)));
    expect(webpFiles("monthly-icons").map((name) => `/monthly-icons/${name}`)).toEqual([...named].sort());
  });

  it("records the repository, the path in it and the commit of every app's own icon", () => {
    const { apps } = JSON.parse(readFileSync(join(__dirname, "../../../data/icons/repos.json"), "utf8")) as {
      apps: { fullName: string; file: string | null; repo: string | null; path: string | null; commit: string | null }[];
    };
    const own = apps.filter((app) => app.file !== null);
    expect(own.length).toBeGreaterThan(0);
    for (const { fullName, file, repo, path, commit } of own) {
      expect(repo, fullName).toMatch(/^[A-Za-z0-9._-]+\/[A-Za-z0-9._-]+$/);
      // "owner/name:" in front of a path names a repository where only a path belongs.
      expect(path, fullName).not.toMatch(/^[^/:]+\/[^/:]+:/);
      expect(commit, fullName).toMatch(/^[0-9a-f]{40}$/);
      expect(appIconAssets, fullName).toContain(file!.replace(/\.png$/, ""));
    }
  });

  it("points every icon path at an existing file", () => {
    for (const path of iconPaths.values()) expect(existsSync(join(PUBLIC, path)), path).toBe(true);
  });

  it.each([
    ["icons", 160],
    ["monthly-icons", 96],
  ])("keeps %s within %i pixels", (dir, limit) => {
    for (const name of webpFiles(dir)) {
      const [width, height] = webpSize(join(PUBLIC, dir, name));
      expect(Math.max(width, height), name).toBeLessThanOrEqual(limit);
      if (dir === "monthly-icons") expect([width, height]).toEqual([96, 96]);
    }
  });

  it("has the three carousel banners at 2400 by 780", () => {
    for (const { banner } of featuredApps) expect(webpSize(join(PUBLIC, banner))).toEqual([2400, 780]);
  });
});
