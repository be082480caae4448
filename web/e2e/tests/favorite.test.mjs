// Toggling a favourite from a tile, through the real core.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openApp, startSession } from "../support/session.mjs";

let session;
before(async () => {
  session = await startSession();
});
after(async () => session?.close());

test("the heart saves an app, the favourites page lists it, and a reload keeps it", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  await page.getByRole("button", { name: "应用分类" }).click();
  const tile = page.locator(".app-grid .tile").first();
  const title = await tile.locator("strong").textContent();

  await tile.hover();
  await tile.getByRole("button", { name: `收藏 ${title}` }).click();
  await page.getByRole("status").filter({ hasText: `已收藏 ${title}` }).waitFor();
  assert.equal(await tile.getByRole("button", { name: `取消收藏 ${title}` }).getAttribute("aria-pressed"), "true");

  await page.getByRole("button", { name: "我的收藏" }).click();
  await page.getByRole("heading", { name: "我的收藏 1" }).waitFor();
  assert.deepEqual(await page.locator(".app-grid .tile strong").allTextContents(), [title]);

  await page.reload();
  await page.getByRole("button", { name: "我的收藏" }).click();
  const saved = page.locator(".app-grid .tile").first();
  await saved.getByRole("button", { name: `取消收藏 ${title}` }).click();
  await page.getByRole("status").filter({ hasText: `已取消收藏 ${title}` }).waitFor();
  await page.getByRole("heading", { name: "还没有收藏" }).waitFor();
});
