import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const WEB = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const DIST = join(WEB, "dist");
export const SHOTS = join(WEB, "test-results");
export const TESTHOST = process.env.ZARNIX_TESTHOST ?? resolve(WEB, "../build/zarnix-testhost");

export function distBuilt() {
  return existsSync(join(DIST, "index.html"));
}
