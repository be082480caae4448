// Screenshots of the main pages at the window's size, light and dark, for a person to look at.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { SHOTS } from "../support/paths.mjs";
import { openApp, plainVersionedApps, snapshot, startSession } from "../support/session.mjs";

const README = [
  "# Sample Tool",
  "A small desktop tool that keeps **your notes** and files in sync between machines, with `sync --watch` for folders.",
  "## Features",
  "- [x] Works offline\n- [ ] Plugins\n- Fast start on older computers",
  "> Tip: a very long line inside a quote wraps nicely instead of running past the column edge of the dialog.",
  "```sh\nsample-tool --config ~/.config/sample-tool/config.toml --verbose --a-very-long-flag-name-that-must-wrap\n```",
  "| Option | Meaning | Default |\n|---|---|---|\n| `--watch` | Watch folders for changes | off |\n| `--port` | Port of the local server | 8080 |",
  ...Array.from({ length: 12 }, (_, i) => `Paragraph ${i + 1}: more words about the tool so that the README is long enough to collapse.`),
].join("\n\n");

/** Waits until every image in view has loaded (icons load lazily). */
async function settle(page) {
  await page.waitForLoadState("networkidle");
  await page.waitForFunction(() =>
    [...document.images].every((image) => {
      const box = image.getBoundingClientRect();
      const inView = box.bottom > 0 && box.top < innerHeight && box.width > 0;
      return !inView || (image.complete && image.naturalWidth > 0);
    }),
  );
  // Entry animations (the dialog's, the toast's) run to their end; spinners never end.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
        .map((animation) => animation.finished.catch(() => {})),
    ),
  );
}

let session;
before(async () => {
  session = await startSession();
});
after(async () => session?.close());

for (const colorScheme of ["light", "dark"]) {
  test(`screenshots in the ${colorScheme} theme`, async (t) => {
    mkdirSync(SHOTS, { recursive: true });
    const page = await session.newPage({ colorScheme });
    // Two installed apps, one of them updatable, so the library page has tiles.
    const [older, current] = plainVersionedApps((await snapshot(session)).catalog, 2);
    session.host.install("older.desktop", older.name, "0.0.1");
    session.host.install("current.desktop", current.name, current.version);
    await openApp(session, page);
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `explore-${colorScheme}.png`) });
    for (const [label, name] of [["应用分类", "apps"], ["热门排行", "charts"], ["每月精选", "monthly"], ["我的收藏", "saved"], ["软件库", "library"]]) {
      await page.getByRole("button", { name: label }).click();
      await settle(page);
      await page.screenshot({ path: join(SHOTS, `${name}-${colorScheme}.png`) });
    }
    await page.getByRole("textbox", { name: "搜索应用" }).fill("music");
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `search-${colorScheme}.png`) });
    await page.getByRole("textbox", { name: "搜索应用" }).fill("");
    // Every app has a long README from here on.
    for (const app of (await snapshot(session)).catalog.apps) {
      session.github.setFile("raw.githubusercontent.com", `/${app.fullName}/HEAD/README.md`, README);
    }

    // The first app's dialog with a release of two files, then its download.
    session.github.setSecurity("*", "unscanned");
    await page.getByRole("button", { name: "应用分类" }).click();
    const tile = page.locator(".app-grid .tile").first();
    await tile.getByRole("button", { name: /^查看 / }).click();
    const dialog = page.getByRole("dialog");
    const repo = (await dialog.locator(".repo").textContent()).trim();
    session.github.setAppRelease(repo, {
      tag: "v3.2.0",
      assets: [
        { name: "App-3.2.0-x64-setup.exe", body: Buffer.alloc(2_400_000, 1), digest: true },
        { name: "App-3.2.0-win64-portable.zip", body: Buffer.alloc(3_100_000, 2) },
      ],
    });
    await page.getByRole("button", { name: "关闭详情" }).click();
    await tile.getByRole("button", { name: /^查看 / }).click();
    await dialog.locator(".file-choice").waitFor({ timeout: 30000 });
    await dialog.locator(".project-info .prose").waitFor({ timeout: 30000 });
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `detail-${colorScheme}.png`) });
    await dialog.getByRole("button", { name: "GitHub 直连" }).click();
    await page.locator(".transfer.complete").first().waitFor({ timeout: 30000 });
    await page.mouse.move(0, 0);
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `downloads-${colorScheme}.png`) });

    // A long README in another app's dialog, collapsed and then expanded.
    await page.getByRole("button", { name: "应用分类" }).click();
    await page.locator(".app-grid .tile").nth(1).getByRole("button", { name: /^查看 / }).click();
    const panel = page.getByRole("dialog").locator(".project-info");
    await panel.locator(".prose").waitFor();
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `readme-${colorScheme}.png`) });
    await panel.getByRole("button", { name: "展开项目说明" }).click();
    await panel.locator(".table-scroll").scrollIntoViewIfNeeded();
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `readme-expanded-${colorScheme}.png`) });
    await page.getByRole("button", { name: "关闭详情" }).click();

    // The settings page with an update on offer, then its about box.
    session.github.setRelease({ version: "0.3.0", body: "## 更新内容\n\n- 修复若干问题\n- 更快的启动\n", installer: Buffer.alloc(3_500_000, 0) });
    await page.getByRole("button", { name: "设置" }).click();
    await page.getByRole("button", { name: "检查更新" }).click();
    await page.locator(".update-notes").waitFor({ timeout: 30000 });
    await page.locator(".toast").waitFor({ state: "detached", timeout: 10000 });
    await page.mouse.move(0, 0);
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `settings-${colorScheme}.png`) });
    await page.getByText("开源许可").click();
    await page.locator(".content").evaluate((content) => content.scrollTo(0, content.scrollHeight));
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `about-${colorScheme}.png`) });
    t.diagnostic(`screenshots written to ${SHOTS}`);
  });
}
