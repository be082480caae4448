// Boot, the start page, the toolbar's search box and the theme, against the real core.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { dialogRepo, hasFocus, openApp, snapshot, startSession } from "../support/session.mjs";

let session;
before(async () => {
  session = await startSession();
});
after(async () => session?.close());

const current = (page) => page.locator('nav[aria-label="主导航"] [aria-current="page"]');

test("boot shows the start page with its shelves", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const { catalog } = await snapshot(session);

  assert.equal(await current(page).getAttribute("aria-label"), "发现");
  for (const shelf of ["热门排行", "近期活跃"]) {
    await page.getByRole("heading", { name: shelf, level: 2 }).waitFor();
  }
  const tiles = page.locator(".shelf .rank-grid .tile");
  assert.equal(await tiles.count(), Math.min(6, catalog.apps.length));
  // Without chart counts the most starred catalogue app leads the ranked shelf.
  const top = [...catalog.apps].sort((a, b) => b.stars - a.stars)[0];
  assert.equal(await dialogRepo(page, tiles.first()), top.fullName);
  assert.deepEqual(page.errors, []);
});

test("the first banner is shown at once, each change of entry fades in, and not with reduced motion", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const fading = () =>
    page.locator(".carousel .banner").evaluate((banner) => {
      const style = getComputedStyle(banner);
      return `${style.animationName} ${style.animationDuration}`;
    });
  const next = page.getByRole("button", { name: "下一项推荐" });
  const previous = page.getByRole("button", { name: "上一项推荐" });

  assert.equal(await fading(), "none 0s");
  await next.click();
  assert.equal(await fading(), "fade-in 0.32s");
  // Back to the first entry is a change as well.
  await previous.click();
  assert.equal(await fading(), "fade-in 0.32s");

  await page.emulateMedia({ reducedMotion: "reduce" });
  await next.click();
  assert.equal(await fading(), "none 0s");
});

test("the search box switches to the search page and back", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  await page.getByRole("button", { name: "应用分类" }).click();
  const box = page.getByRole("textbox", { name: "搜索应用" });

  await box.fill("   ");
  assert.equal(await current(page).getAttribute("aria-label"), "应用分类");
  await box.fill("a");
  await page.getByRole("heading", { name: /^搜索结果/ }).waitFor();
  assert.equal(await current(page).count(), 0);

  await page.keyboard.press("Escape");
  assert.equal(await box.inputValue(), "");
  await page.getByRole("heading", { name: /^全部应用/ }).waitFor();
  assert.equal(await current(page).getAttribute("aria-label"), "应用分类");

  await page.keyboard.press("Control+K");
  assert.equal(await hasFocus(box), true);
  await page.keyboard.type("x".repeat(181));
  assert.equal((await box.inputValue()).length, 180);
  await page.getByRole("button", { name: "清空搜索" }).click();
  assert.equal(await box.inputValue(), "");
});

test("the page area is back at the top after every key in the search box and every page change", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const content = page.locator("main.content");
  const scrollDown = async () => {
    // A list page draws its first tiles before the rest, so the page may not
    // be tall enough yet: scroll again until it moves. The scroll event
    // arrives with the next frame.
    await page.waitForFunction(() => {
      const element = document.querySelector("main.content");
      element.scrollTo(0, 400);
      return element.scrollTop > 0;
    });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  };
  const top = () => content.evaluate((element) => element.scrollTop);

  await page.getByRole("button", { name: "应用分类" }).click();
  await scrollDown();
  const box = page.getByRole("textbox", { name: "搜索应用" });
  await box.click();
  await page.keyboard.press("a");
  await page.getByRole("heading", { name: /^搜索结果/ }).waitFor();
  assert.equal(await top(), 0);
  // Still on the search page: the next key scrolls up as well.
  await scrollDown();
  await page.keyboard.press("p");
  assert.equal(await top(), 0);
  // A key that keeps the trimmed text still counts.
  await scrollDown();
  await page.keyboard.press("Space");
  assert.equal(await top(), 0);

  await page.keyboard.press("Escape");
  await page.getByRole("heading", { name: /^全部应用/ }).waitFor();
  await scrollDown();
  await page.getByRole("button", { name: "热门排行" }).click();
  await page.getByRole("heading", { name: /^热门排行/, level: 1 }).waitFor();
  assert.equal(await top(), 0);
  assert.deepEqual(page.errors, []);
});

test("the theme follows the system, and a chosen theme survives a reload", async () => {
  const page = await session.newPage({ colorScheme: "light" });
  await openApp(session, page);
  const theme = () => page.evaluate(() => [document.documentElement.dataset.theme, localStorage.getItem("zarnix.theme")]);
  assert.deepEqual(await theme(), ["light", "system"]);
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
  assert.deepEqual(await theme(), ["dark", "system"]);

  await page.getByRole("button", { name: "设置" }).click();
  await page.getByRole("group", { name: "外观" }).getByRole("button", { name: "浅色" }).click();
  assert.deepEqual(await theme(), ["light", "light"]);
  await page.reload();
  await page.getByRole("navigation", { name: "主导航" }).waitFor();
  assert.deepEqual(await theme(), ["light", "light"]);
});

// Both themes: the theme rules must not override the measures of the breakpoints.
for (const colorScheme of ["light", "dark"]) test(`the shell keeps its measures at each breakpoint in the ${colorScheme} theme`, async () => {
  const page = await session.newPage({ colorScheme });
  await openApp(session, page);
  // [width, height, rail width, toolbar height, entry height, gap before the second group, side spacing,
  //  search box width, carousel height, columns of the plain and the ranked grid; null: the rail runs along the bottom]
  const cases = [
    [1400, 830, 224, 84, 45, 32, 42, 530, 316.4, 3, 2],
    [1220, 830, 203.74, 84, 45, 32, 36.6, 528.11, 275.72, 3, 2],
    [1100, 830, 177, 84, 45, 32, 24, 490, 248.6, 3, 2],
    [900, 830, 75, 72, 45, 32, 22, 520, 224, 2, 2],
    [760, 830, 75, 72, 45, 32, 22, 512.8, 224, 2, 1],
    [1220, 600, 203.74, 63, 40, 32, 36.6, 528.11, 200, 3, 2],
    [900, 600, 75, 63, 40, 32, 22, 520, 200, 2, 2],
    [640, 830, null, 72, 44, null, 16, 486.4, 210, 1, 1],
  ];
  for (const [width, height, rail, toolbar, entry, gap, side, search, carousel, plain, ranked] of cases) {
    await page.setViewportSize({ width, height });
    const layout = await page.evaluate(() => {
      const box = (selector) => document.querySelector(selector).getBoundingClientRect();
      return {
        rail: box(".rail"),
        workspace: box(".workspace"),
        toolbar: box(".toolbar").height,
        entry: box(".rail-explore").height,
        gap: box(".rail-saved").top - box(".rail-monthly").bottom,
        search: box(".search-box"),
        carousel: box(".carousel").height,
        plain: new Set([...document.querySelectorAll(".app-grid")[0].children].map((tile) => Math.round(tile.getBoundingClientRect().left))).size,
        ranked: new Set([...document.querySelectorAll(".rank-grid")[0].children].map((tile) => Math.round(tile.getBoundingClientRect().left))).size,
        side: parseFloat(getComputedStyle(document.querySelector(".toolbar-inner")).paddingLeft),
      };
    });
    const at = `${width}x${height}`;
    if (rail === null) {
      assert.ok(layout.rail.top >= layout.workspace.bottom - 1, `${at}: the rail runs along the bottom`);
    } else {
      assert.ok(Math.abs(layout.rail.width - rail) < 0.5, `${at}: rail width ${layout.rail.width}`);
      assert.ok(Math.abs(layout.gap - gap) < 0.5, `${at}: gap before the second group ${layout.gap}`);
    }
    assert.ok(Math.abs(layout.toolbar - toolbar) < 0.5, `${at}: toolbar height ${layout.toolbar}`);
    assert.ok(Math.abs(layout.entry - entry) < 0.5, `${at}: entry height ${layout.entry}`);
    assert.equal(layout.search.height, 42, `${at}: search box height`);
    assert.ok(Math.abs(layout.search.width - search) < 0.5, `${at}: search box width ${layout.search.width}`);
    assert.ok(Math.abs(layout.carousel - carousel) < 0.5, `${at}: carousel height ${layout.carousel}`);
    assert.deepEqual([layout.plain, layout.ranked], [plain, ranked], `${at}: grid columns`);
    assert.ok(Math.abs(layout.side - side) < 0.5, `${at}: side spacing ${layout.side}`);
  }
  assert.deepEqual(page.errors, []);
});
