// The chart page ranks by the star counts that the refresh brought from (fake) GitHub.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { dialogRepo, openApp, snapshot, startSession } from "../support/session.mjs";

const BOOST = 12_345_678;
let session;
before(async () => {
  session = await startSession();
});
after(async () => session?.close());

test("the charts page is ranked by refreshed star counts", async () => {
  const page = await session.newPage();
  const { catalog } = await snapshot(session);
  // The least starred app becomes the most starred one.
  const sorted = [...catalog.apps].sort((a, b) => a.stars - b.stars);
  const boosted = sorted[0];
  session.github.setStars(Object.fromEntries(catalog.apps.map((app) => [app.fullName, app.stars])));
  session.github.setStars({ [boosted.fullName]: BOOST });

  // The charts are due at start, so booting starts the round.
  await openApp(session, page);
  await page.getByRole("button", { name: "热门排行" }).click();
  const status = page.locator(".chart-status [role=status]");
  await page.waitForFunction(() => {
    const text = document.querySelector(".chart-status [role=status]")?.textContent ?? "";
    return text !== "" && !text.startsWith("正在更新");
  }, undefined, { timeout: 20000 });
  assert.match(await status.textContent(), /^上次更新 \d\d\/\d\d \d\d:\d\d$/);
  assert.ok(session.github.requests.some((request) => request.path === "/search/repositories"));

  const first = page.locator(".rank-grid .tile").first();
  assert.match(await first.locator(".meta").textContent(), /12345\.7k$/);
  assert.equal(await dialogRepo(page, first), boosted.fullName);

  // Right after a round the manual button waits for the next allowed time.
  const button = page.getByRole("button", { name: "刷新热榜" });
  assert.equal(await button.isDisabled(), true);
  assert.equal(await button.getAttribute("title"), "为避免 GitHub 限流，稍后可再次刷新");
});
