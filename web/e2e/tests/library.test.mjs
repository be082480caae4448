// The software library finds catalogue apps among the desktop entries on a
// rescan; the favourites page lists saved apps newest first.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openApp, plainVersionedApps, snapshot, startSession } from "../support/session.mjs";

let session;
before(async () => {
  session = await startSession();
});
after(async () => session?.close());

test("a rescan lists installed catalogue apps and the updatable ones", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const [older, unversioned] = plainVersionedApps((await snapshot(session)).catalog, 2);
  assert.ok(older && unversioned, "the catalogue has two plain-versioned apps with unique names");

  await page.getByRole("button", { name: "软件库" }).click();
  await page.getByRole("heading", { name: "还没有匹配到应用" }).waitFor();
  assert.equal(await page.getByRole("button", { name: /^已安装 / }).textContent(), "已安装 0");

  session.host.install("older.desktop", older.name, "0.0.1");
  session.host.install("unversioned.desktop", `${unversioned.name} (x64)`);
  await page.getByRole("button", { name: "重新扫描" }).click();
  await page.getByRole("button", { name: "已安装 2" }).waitFor({ timeout: 20000 });
  assert.equal(await page.getByRole("button", { name: /^可更新 / }).textContent(), "可更新 1");
  const metas = await page.locator(".app-grid .tile .meta").allTextContents();
  assert.deepEqual(metas.sort(), [`0.0.1 → ${older.version}`, "已安装"].sort());
  assert.equal(await page.getByRole("button", { name: "重新扫描" }).isDisabled(), false);

  await page.getByRole("button", { name: "可更新 1" }).click();
  assert.deepEqual(await page.locator(".app-grid .tile .meta").allTextContents(), [`0.0.1 → ${older.version}`]);
  // The rail counts the same update.
  assert.equal(await page.getByRole("button", { name: "软件库" }).locator(".badge").textContent(), "1");

  // Coming back starts on the installed tab again.
  await page.getByRole("button", { name: "我的收藏" }).click();
  await page.getByRole("button", { name: "软件库" }).click();
  assert.equal(await page.getByRole("button", { name: "已安装 2" }).getAttribute("aria-pressed"), "true");
});

test("favourites are listed newest first", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  await page.getByRole("button", { name: "应用分类" }).click();
  const tiles = page.locator(".app-grid .tile");
  const first = await tiles.nth(0).locator("strong").textContent();
  const second = await tiles.nth(1).locator("strong").textContent();
  for (const title of [first, second]) {
    await page.getByRole("button", { name: `收藏 ${title}`, exact: true }).click();
    await page.getByRole("status").filter({ hasText: `已收藏 ${title}` }).waitFor();
  }
  await page.getByRole("button", { name: "我的收藏" }).click();
  await page.getByRole("heading", { name: "我的收藏 2" }).waitFor();
  assert.deepEqual(await page.locator(".app-grid .tile strong").allTextContents(), [second, first]);
});
