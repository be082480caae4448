// The list pages: paging by 36, the category filter and the sort order.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { dialogRepo, hasFocus, openApp, startSession } from "../support/session.mjs";

let session;
before(async () => {
  session = await startSession();
});
after(async () => session?.close());

const tiles = (page) => page.locator(".app-grid .tile");
const titles = (page) => page.locator(".app-grid .tile strong").allTextContents();
const heading = (page) => page.getByRole("heading", { level: 1 });
const count = async (page) => Number(await heading(page).locator("small").textContent());

test("the app list pages by 36 and resets when the filters change", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  await page.getByRole("button", { name: "应用分类" }).click();
  await heading(page).waitFor();
  const total = await count(page);
  assert.equal(await tiles(page).count(), Math.min(36, total));
  if (total <= 36) {
    assert.equal(await page.getByRole("button", { name: /^加载更多/ }).count(), 0);
    return;
  }
  await page.getByRole("button", { name: /^加载更多/ }).click();
  assert.equal(await tiles(page).count(), Math.min(72, total));
  // The focus goes on to the first tile the button brought.
  const first = tiles(page).nth(36).locator(".tile-main");
  assert.equal(await hasFocus(first), true, "the first new tile has the focus");

  await page.getByRole("combobox", { name: "排序" }).selectOption("name");
  assert.equal(await tiles(page).count(), 36);
  const sorted = await titles(page);
  const collator = new Intl.Collator("zh-CN");
  assert.deepEqual(sorted, [...sorted].sort(collator.compare));
});

test("a filter select shows the focus ring on its box while it has the focus", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const ringed = (select) =>
    select.evaluate((element) => {
      const box = getComputedStyle(element.closest(".select"));
      return box.outlineStyle !== "none" && parseFloat(box.outlineWidth) >= 2;
    });
  for (const [rail, labels] of [["应用分类", ["应用分类", "排序"]], ["每月精选", ["月刊期号", "月刊分类"]]]) {
    await page.getByRole("button", { name: rail }).click();
    for (const label of labels) {
      const select = page.getByRole("combobox", { name: label });
      await select.waitFor();
      assert.equal(await ringed(select), false, `${label}: no ring before the focus`);
      for (let presses = 0; !(await hasFocus(select)); presses++) {
        assert.ok(presses < 40, `${label} is reached with the Tab key`);
        await page.keyboard.press("Tab");
      }
      assert.equal(await ringed(select), true, `${label}: ring under the keyboard's focus`);
    }
    // The focus moves on: no ring is left behind.
    await page.keyboard.press("Tab");
    for (const label of labels) assert.equal(await ringed(page.getByRole("combobox", { name: label })), false, `${label}: ring gone`);
  }
  assert.deepEqual(page.errors, []);
});

test("more monthly projects of a search take the focus to the first new one", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  await page.getByRole("textbox", { name: "搜索应用" }).fill("a");
  const shelf = page.locator(".shelf").filter({ has: page.getByRole("heading", { name: /^HelloGitHub 每月精选 · / }) });
  const more = shelf.getByRole("button", { name: "加载更多项目" });
  await more.click();
  await shelf.locator(".project").nth(36).waitFor();
  const first = shelf.locator(".project").nth(36);
  assert.equal(await hasFocus(first), true, "the first new project has the focus");
  assert.deepEqual(page.errors, []);
});

test("a category narrows the list and an empty one shows the empty panel", async (t) => {
  const page = await session.newPage();
  await openApp(session, page);
  await page.getByRole("button", { name: "热门排行" }).click();
  await heading(page).waitFor();
  const total = await count(page);
  const select = page.getByRole("combobox", { name: "应用分类" });
  const labels = (await select.locator("option").allTextContents()).slice(1);
  assert.equal(labels.length, 13);

  let sum = 0;
  let sawEmpty = false;
  for (const label of labels) {
    await select.selectOption({ label });
    const shown = await count(page);
    sum += shown;
    if (shown === 0) {
      sawEmpty = true;
      await page.getByRole("heading", { name: "没有找到匹配的应用" }).waitFor();
      await page.getByText("试试其他分类或选择全部分类。").waitFor();
    } else {
      // Every shown tile carries the chosen category in its meta line.
      const metas = await page.locator(".rank-grid .tile .meta").allTextContents();
      assert.ok(metas.every((meta) => meta.startsWith(label)), `${label}: ${metas[0]}`);
    }
  }
  // Each app has one or two categories.
  assert.ok(sum >= total && sum <= 2 * total, `${sum} against ${total}`);
  t.diagnostic(`empty category seen: ${sawEmpty}`);
});

test("the picks page has no filters and lists only catalogue apps", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const seeAll = page.locator(".shelf").filter({ has: page.getByRole("heading", { name: "精选应用" }) });
  assert.equal(await seeAll.count(), 1, "the catalogue holds picks of the list");
  await seeAll.getByRole("button", { name: /^查看全部/ }).click();
  await page.getByRole("heading", { name: /^精选应用/, level: 1 }).waitFor();
  assert.equal(await page.getByRole("combobox").count(), 0);
  assert.equal(await tiles(page).count(), await count(page));
  await page.getByRole("button", { name: "返回发现" }).click();
  await page.getByRole("heading", { name: "热门排行", level: 2 }).waitFor();
});

test("search ranks an exact name first and offers the GitHub search", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const box = page.getByRole("textbox", { name: "搜索应用" });
  await box.fill("zzzz-no-such-app-qqqq");
  await page.getByRole("heading", { name: "没有找到匹配的应用" }).waitFor();
  await page.getByText("可以换个关键词，或在 GitHub 上继续搜索。").waitFor();

  const { value } = await session.host.call("startup");
  const apps = value.catalog.apps;
  const unique = apps.filter((app) => apps.filter((other) => other.name.toLowerCase() === app.name.toLowerCase()).length === 1);
  const least = [...unique].sort((a, b) => a.stars - b.stars)[0];
  await box.fill(least.name);
  const first = page.locator(".app-grid .tile").first();
  await first.waitFor();
  assert.equal(await dialogRepo(page, first), least.fullName);

  await page.getByRole("button", { name: /^在 GitHub 搜索/ }).click();
  await page.waitForTimeout(300);
  const opened = await session.host.opened();
  assert.ok(opened.some((entry) => typeof entry.url === "string" && entry.url.includes("/search")), JSON.stringify(opened));
});

test("tiles never cut the star count; the category label gives way", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  // Per tile: is the last text of its meta line (the star count) drawn whole,
  // and does the meta line stay inside the tile?
  const measure = () =>
    page.evaluate(() =>
      [...document.querySelectorAll(".tile .meta")]
        .filter((meta) => meta.getClientRects().length > 0)
        .map((meta) => {
          const walker = document.createTreeWalker(meta, NodeFilter.SHOW_TEXT);
          let stars = null;
          while (walker.nextNode()) if (walker.currentNode.textContent.trim()) stars = walker.currentNode;
          const range = document.createRange();
          range.selectNodeContents(stars);
          const text = range.getBoundingClientRect();
          const box = meta.getBoundingClientRect();
          const tile = meta.closest(".tile-main").getBoundingClientRect();
          return { stars: stars.textContent, whole: text.right <= box.right + 0.5 && text.left >= box.left - 0.5, inside: box.right <= tile.right + 0.5 };
        }),
    );
  for (const pageName of ["应用分类", "热门排行"]) {
    await page.getByRole("button", { name: pageName }).click();
    await page.locator(".tile .meta").first().waitFor();
    for (const width of [1400, 1220, 1100, 1000, 900, 781, 700, 651, 400]) {
      await page.setViewportSize({ width, height: 830 });
      const tiles = await measure();
      assert.ok(tiles.length > 0, `${pageName} at ${width}: tiles with a meta line`);
      for (const tile of tiles) {
        assert.ok(tile.whole, `${pageName} at ${width}: star count ${tile.stars} is cut`);
        assert.ok(tile.inside, `${pageName} at ${width}: the meta line leaves its tile`);
      }
    }
  }
  assert.deepEqual(page.errors, []);
});

test("a tile's tooltip is the page's own and goes when the dialog opens", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  await page.getByRole("button", { name: "应用分类" }).click();
  const tile = tiles(page).first();
  const name = tile.locator("strong");
  const title = (await name.textContent()).trim();
  // A native tooltip is drawn by the window system, and the real window may
  // leave it above a dialog opened under it: tiles carry none.
  assert.equal(await tile.locator("[title]").count(), 1, "only the heart has a native tooltip");
  assert.equal(await tile.locator(".save-mini[title]").count(), 1);

  const tip = () =>
    tile.locator(".tile-text").evaluate((element) => {
      const style = getComputedStyle(element, "::after");
      return { content: style.content, shown: style.display !== "none" && style.visibility === "visible" && style.opacity === "1" };
    });
  assert.equal((await tip()).shown, false);
  await name.hover();
  await page.waitForTimeout(900);
  assert.deepEqual(await tip(), { content: JSON.stringify(title), shown: true });

  await name.click();
  await page.getByRole("dialog", { name: title }).waitFor();
  assert.equal((await tip()).shown, false, "no tooltip while the dialog is open");
  await page.getByRole("button", { name: "关闭详情" }).click();
  assert.deepEqual(page.errors, []);
});

test("the monthly shelf of a search shows only the projects of the text typed, in every frame", async (t) => {
  const page = await session.newPage();
  await openApp(session, page);
  // The monthly issues and their icons come after the start.
  await page.waitForLoadState("networkidle");
  const box = page.getByRole("textbox", { name: "搜索应用" });
  // The repositories of the project tiles the page shows, and whether a
  // shelf is still waiting for its app tiles.
  await page.evaluate(() => {
    window.shelfNow = () => ({
      repos: [...document.querySelectorAll(".project")]
        .filter((tile) => tile.checkVisibility())
        .map((tile) => tile.dataset.tip.split("\n")[0]),
      waiting: document.querySelector(".shelf-slot.waiting") !== null,
    });
  });
  const settled = async () => {
    await page.waitForFunction(() => !document.querySelector(".shelf-slot.waiting"));
    await page.waitForTimeout(200);
    return page.evaluate(() => window.shelfNow());
  };
  // What the first frame after a key shows, seen from an animation callback
  // that the key's input event queues.
  const firstFrame = async (key) => {
    const [frame] = await Promise.all([
      page.evaluate(
        () =>
          new Promise((resolve) =>
            addEventListener("input", () => requestAnimationFrame(() => resolve(window.shelfNow())), {
              once: true,
              capture: true,
            }),
          ),
      ),
      box.press(key),
    ]);
    return frame;
  };

  await box.fill("m");
  assert.ok((await settled()).repos.length > 0, "the first text shows monthly projects");
  let waited = false;
  for (const key of "usic") {
    const frame = await firstFrame(key);
    waited ||= frame.waiting;
    if (frame.waiting) assert.deepEqual(frame.repos, [], "a waiting shelf shows no tile");
    const after = await settled();
    const stale = frame.repos.filter((repo) => !after.repos.includes(repo));
    assert.deepEqual(stale, [], `after "${key}" the first frame showed projects of the text before`);
    const heading = await page.getByRole("heading", { name: /^HelloGitHub 每月精选 · / }).count();
    assert.equal(heading, after.repos.length > 0 ? 1 : 0, `one shelf heading after "${key}" when projects match`);
  }
  if (!waited) t.diagnostic("no key brought more new app tiles than the first frame draws");
  assert.deepEqual(page.errors, []);
});

test("the first frame after a key in the search box shows every app tile the settled page shows in view", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  await page.waitForLoadState("networkidle");
  const box = page.getByRole("textbox", { name: "搜索应用" });
  await page.evaluate(() => {
    const name = (tile) => tile.querySelector(".tile-main").getAttribute("aria-label");
    window.gridNow = () => [...document.querySelectorAll(".app-grid .tile")].map(name);
    window.inViewNow = () =>
      [...document.querySelectorAll(".app-grid .tile")]
        .filter((tile) => {
          const box = tile.getBoundingClientRect();
          return box.bottom > 0 && box.top < innerHeight;
        })
        .map(name);
  });
  const firstFrame = async (key) => {
    const [frame] = await Promise.all([
      page.evaluate(
        () =>
          new Promise((resolve) =>
            addEventListener("input", () => requestAnimationFrame(() => resolve(window.gridNow())), { once: true, capture: true }),
          ),
      ),
      box.press(key),
    ]);
    return frame;
  };
  const settled = async () => {
    await page.waitForTimeout(250);
    return { grid: await page.evaluate(() => window.gridNow()), inView: await page.evaluate(() => window.inViewNow()) };
  };
  // One search lays its grid out, and the window's rows are known from then.
  await box.fill("e");
  await settled();
  await box.fill("");
  await page.getByRole("heading", { name: "精选应用", level: 2 }).waitFor();
  await box.focus();
  let most = 0;
  for (const key of "music player") {
    const frame = await firstFrame(key === " " ? "Space" : key);
    const after = await settled();
    most = Math.max(most, after.inView.length);
    assert.deepEqual(frame.slice(0, after.inView.length), after.inView, `after "${key}" the first frame lacked tiles in view`);
    assert.deepEqual(after.grid.slice(0, frame.length), frame, `after "${key}" the first frame showed tiles the page does not keep`);
  }
  assert.ok(most > 6, `a key brought more tiles in view than two rows (${most})`);
  assert.deepEqual(page.errors, []);
});
