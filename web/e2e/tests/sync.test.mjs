// The toolbar's catalogue sync against a catalogue file on the (fake) raw-content host.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { WEB } from "../support/paths.mjs";
import { openApp, startSession } from "../support/session.mjs";

const CATALOG_PATH = "/Kiln-Orchard/palmcat/main/apps/web/data/catalog.json";
let session;
before(async () => {
  session = await startSession();
});
after(async () => session?.close());

test("syncing the same catalogue says it is current and reads the installed apps again", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const builtin = readFileSync(join(WEB, "../data/builtin_catalog.json"), "utf8");
  session.github.setFile("raw.githubusercontent.com", CATALOG_PATH, builtin);

  const button = page.getByRole("button", { name: "同步目录" });
  assert.match(await button.getAttribute("title"), /^当前目录生成于 2026\/12\/17 \d\d:\d\d$/);
  await button.click();
  await page.getByRole("status").filter({ hasText: "应用目录已是最新" }).waitFor();
  assert.equal(await button.isDisabled(), false);
  assert.ok(session.github.requests.some((request) => request.path === CATALOG_PATH));
});

test("a failed sync keeps the catalogue and says why", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  session.github.setFile("raw.githubusercontent.com", CATALOG_PATH, "{ not json");
  const before = await page.locator(".content").textContent();
  await page.getByRole("button", { name: "同步目录" }).click();
  await page.getByRole("status").filter({ hasText: "同步失败，继续使用本地目录。目录格式无效" }).waitFor();
  assert.equal(await page.locator(".content").textContent(), before);
});
