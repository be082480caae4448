// Debian's chromium driven by playwright-core; no browser is ever downloaded.
import { accessSync, constants } from "node:fs";
import { delimiter, join } from "node:path";
import { chromium } from "playwright-core";

export const VIEWPORT = { width: 1220, height: 830 };

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // keep looking
      }
    }
  }
  return undefined;
}

export async function launch() {
  const executablePath = findChromium();
  if (!executablePath) throw new Error("chromium was not found on PATH (Debian package chromium)");
  return chromium.launch({ executablePath, headless: true });
}

/** A fresh browser context; `colorScheme` drives prefers-color-scheme. */
export async function newPage(browser, { colorScheme = "light", viewport = VIEWPORT } = {}) {
  const context = await browser.newContext({ viewport, colorScheme, locale: "zh-CN", timezoneId: "Asia/Shanghai" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.errors = errors;
  return page;
}
