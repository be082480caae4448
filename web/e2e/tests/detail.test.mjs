// The detail dialog and the download centre through the real core: the files
// chosen for this machine, a direct download into the downloads folder, a
// cancelled one, a retry through the mirror and removing records.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { makePng } from "../support/png.mjs";
import { hasFocus, openApp, snapshot, startSession } from "../support/session.mjs";

const LONG = { timeout: 30000 };
const TAG = "v2.0.1";
const setup = Buffer.alloc(300 * 1024, "zarnix-setup ");
const portable = Buffer.alloc(512 * 1024, "zarnix-portable ");

// A stand-in for WinGet where the core looks for it: it notes its arguments and succeeds.
const local = mkdtempSync(join(tmpdir(), "zarnix-e2e-local-"));
const wingetDir = join(local, "Microsoft", "WindowsApps");
const wingetCalls = join(wingetDir, "calls.txt");

let session;
before(async () => {
  mkdirSync(wingetDir, { recursive: true });
  writeFileSync(join(wingetDir, "winget.exe"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${wingetCalls}'\n`);
  chmodSync(join(wingetDir, "winget.exe"), 0o755);
  session = await startSession({ env: { LOCALAPPDATA: local } });
});
after(async () => {
  await session?.close();
  rmSync(local, { recursive: true, force: true });
});

/** Opens the first tile of the app list and answers the dialog with its repository. */
async function openFirstApp(page) {
  await page.getByRole("button", { name: "应用分类" }).click();
  const tile = page.locator(".app-grid .tile").first();
  const title = (await tile.locator("strong").textContent()).trim();
  await tile.getByRole("button", { name: `查看 ${title}` }).click();
  const dialog = page.getByRole("dialog", { name: title });
  await dialog.waitFor();
  const repo = (await dialog.locator(".repo").textContent()).trim();
  return { dialog, repo, title };
}

test("download a release file, cancel one, retry through the mirror, remove the records", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const { github, host } = session;

  // No release yet: the core's failure text, then a retry once there is one.
  github.setSecurity("*", "clean");
  const { dialog, repo, title } = await openFirstApp(page);
  const panel = dialog.locator(".package-panel");
  const retry = panel.getByRole("button", { name: "重试" });
  await retry.waitFor(LONG);
  github.setAppRelease(repo, {
    tag: TAG,
    assets: [
      { name: "Demo-2.0.1-arm64-setup.exe", body: setup, digest: true },
      { name: "Demo-2.0.1-portable.zip", body: portable, stall: true },
      { name: "Demo-2.0.1-x64-setup.exe", body: setup, digest: true },
      { name: "Demo-2.0.1-linux-x64.tar.gz", body: setup, digest: true },
      { name: "Demo-2.0.1-macos.dmg", body: setup },
    ],
  });
  await retry.click();

  // Only the files for an x64 Windows machine, the best one first.
  const files = panel.getByRole("combobox", { name: "选择发布文件" });
  await files.waitFor(LONG);
  const offered = await files.locator("option").evaluateAll((options) => options.map((option) => option.value));
  assert.deepEqual(offered, ["Demo-2.0.1-x64-setup.exe", "Demo-2.0.1-portable.zip"]);
  assert.equal(await files.inputValue(), "Demo-2.0.1-x64-setup.exe");
  assert.equal((await panel.locator(".file-size").textContent()).trim(), "300 KB");
  assert.match(await dialog.locator(".facts").textContent(), new RegExp(TAG.replace(/\./g, "\\.")));
  await panel.getByText("第三方镜像 gh-proxy.com").waitFor();
  await panel.getByText("在 Zarnix 内下载会自动校验文件。").waitFor();

  // Direct download: the dialog gives way to the download centre.
  await panel.getByRole("button", { name: "GitHub 直连" }).click();
  await page.getByRole("heading", { name: "下载中心" }).waitFor();
  assert.equal(await page.getByRole("dialog").count(), 0);
  const first = page.locator(".transfers .transfer").first();
  await page.locator(".transfer.complete").getByText("Demo-2.0.1-x64-setup.exe").waitFor(LONG);
  await page.getByRole("status").filter({ hasText: "下载完成 · Demo-2.0.1-x64-setup.exe" }).waitFor(LONG);
  await first.getByText("SHA-256 校验通过").waitFor();
  const file = join(host.downloads, "Demo-2.0.1-x64-setup.exe");
  assert.ok(existsSync(file), "the file is in the downloads folder");
  assert.ok(readFileSync(file).equals(setup));
  await first.getByText("SHA-256", { exact: true }).click();
  await first.getByText(createHash("sha256").update(setup).digest("hex")).waitFor();

  await first.getByRole("button", { name: "显示文件" }).click();
  await waitFor(async () => (await host.opened()).some((entry) => entry.path === file && entry.select === true));

  // The stalling file: cancel it while it runs.
  await first.getByRole("button", { name: `查看 ${title}` }).click();
  await files.waitFor(LONG);
  await files.selectOption("Demo-2.0.1-portable.zip");
  assert.equal(await panel.getByRole("button", { name: "镜像下载" }).count(), 0);
  await panel.getByText("GitHub 未提供校验值，请核对来源。").waitFor();
  await panel.getByRole("button", { name: "下载文件" }).click();
  const running = page.locator(".transfers .transfer").first();
  await running.getByRole("progressbar", { name: "Demo-2.0.1-portable.zip 下载进度" }).waitFor(LONG);
  assert.equal(await running.getByRole("button", { name: /^删除记录/ }).count(), 0);

  // While it runs, the dialog points to the download centre instead of downloading.
  await running.getByRole("button", { name: `查看 ${title}` }).click();
  await dialog.getByRole("button", { name: "查看下载进度" }).click();
  await page.getByRole("heading", { name: "下载中心" }).waitFor();

  await running.getByRole("button", { name: "取消" }).click();
  await page.locator(".transfer.cancelled").getByText("Demo-2.0.1-portable.zip").waitFor(LONG);
  assert.equal(await page.locator(".transfer.cancelled .transfer-line").getByText("已取消").count(), 1);

  // Retry opens the dialog on the cancelled file with the download button focused.
  await page.locator(".transfer.cancelled").getByRole("button", { name: "重试" }).click();
  await dialog.waitFor();
  await waitFor(() => page.evaluate(() => document.activeElement?.classList.contains("download-file") ?? false));
  assert.equal(await files.inputValue(), "Demo-2.0.1-portable.zip");
  // This time the other file, through the mirror.
  await files.selectOption("Demo-2.0.1-x64-setup.exe");
  await panel.getByRole("button", { name: "镜像下载" }).click();
  await page.getByRole("heading", { name: "下载中心" }).waitFor();
  const again = page.locator(".transfer.complete").filter({ hasText: "Demo-2.0.1-x64-setup (1).exe" });
  await again.waitFor(LONG);
  await again.getByText("gh-proxy.com 镜像 · SHA-256 校验通过").waitFor();
  assert.ok(readFileSync(join(host.downloads, "Demo-2.0.1-x64-setup (1).exe")).equals(setup));
  assert.ok(github.requests.some((r) => r.host.startsWith("gh-proxy.com") && r.path.endsWith("/Demo-2.0.1-x64-setup.exe")));

  // Removing a record keeps the file.
  assert.equal(await page.locator(".transfers .transfer").count(), 3);
  await page.getByRole("button", { name: "删除记录 Demo-2.0.1-portable.zip" }).click();
  await page.getByRole("status").filter({ hasText: "已删除下载记录" }).waitFor();
  assert.equal(await page.locator(".transfers .transfer").count(), 2);
  await page.reload();
  await page.getByRole("button", { name: "下载中心" }).click();
  await page.locator(".transfers .transfer").nth(1).waitFor();
  assert.deepEqual(await page.locator(".transfers .transfer > .transfer-body > strong").allTextContents(), [
    "Demo-2.0.1-x64-setup (1).exe",
    "Demo-2.0.1-x64-setup.exe",
  ]);
  assert.ok(existsSync(file));
  assert.deepEqual(page.errors, []);
});

test("Escape closes the dialog and the page underneath keeps its state", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const { dialog } = await openFirstApp(page);
  await dialog.locator(".package-panel .loading, .package-panel .load-error, .package-panel .file-choice").first().waitFor(LONG);
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  await page.getByRole("heading", { name: /^全部应用/ }).waitFor();

  // The key that closes a dialog opened from the search results leaves the search alone.
  const { title } = await openFirstApp(page);
  await page.getByRole("button", { name: "关闭详情" }).click();
  const box = page.getByRole("textbox", { name: "搜索应用" });
  await box.fill(title);
  await page.getByRole("heading", { name: /^搜索结果/ }).waitFor();
  await page.locator(".app-grid .tile").first().getByRole("button", { name: /^查看 / }).click();
  await page.getByRole("dialog").waitFor();
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });
  assert.equal(await box.inputValue(), title);
  await page.getByRole("heading", { name: /^搜索结果/ }).waitFor();
  assert.deepEqual(page.errors, []);
});

test("a WinGet install asks first; Escape only takes back the question", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const { packages } = (await session.host.call("startup")).value.machine;
  session.github.setSecurity("*", "clean");
  const { dialog, repo, title } = await openFirstApp(page);
  const id = packages[repo];
  assert.ok(id, `${repo} has a WinGet identifier`);
  session.github.setAppRelease(repo, { tag: TAG, assets: [{ name: "Demo-2.0.1-x64-setup.exe", body: setup, digest: true }] });
  await page.getByRole("button", { name: "关闭详情" }).click();
  await openFirstApp(page);

  const winget = dialog.getByRole("button", { name: "WinGet 安装" });
  const confirm = dialog.getByRole("button", { name: "确认安装" });
  await winget.click(LONG);
  const question = dialog.locator(".confirmation");
  assert.equal((await question.locator("p").textContent()).trim(), `将通过 WinGet 安装 ${id}。以 WinGet 源提供的版本为准，可能需要 Windows 确认。`);
  assert.equal(await dialog.getByRole("button", { name: "GitHub 直连" }).count(), 0);
  await page.keyboard.press("Escape");
  await question.waitFor({ state: "detached" });
  assert.ok(await dialog.isVisible());

  // The question takes the focus and gives it back, by keyboard or by mouse.
  for (const [how, takeBack] of [
    ["Escape", () => page.keyboard.press("Escape")],
    ["取消", () => dialog.getByRole("button", { name: "取消", exact: true }).click()],
    ["Enter on 取消", async () => {
      await page.keyboard.press("Tab");
      await page.keyboard.press("Enter");
    }],
  ]) {
    await winget.focus();
    await page.keyboard.press("Enter");
    await question.waitFor();
    assert.equal(await hasFocus(confirm), true, `${how}: 确认安装 has the focus`);
    await takeBack();
    await question.waitFor({ state: "detached" });
    assert.equal(await hasFocus(winget), true, `${how}: the WinGet button has the focus again`);
  }

  await winget.click();
  await confirm.click();
  // The WinGet button is disabled while its install runs: the focus stays in the dialog.
  assert.equal(await hasFocus(dialog.getByRole("button", { name: "关闭详情" })), true, "the focus stays in the dialog");
  await dialog.getByRole("status").filter({ hasText: `${title} 已安装` }).waitFor(LONG);
  assert.deepEqual(readFileSync(wingetCalls, "utf8").trim().split("\n"), [
    `install --id ${id} --exact --source winget --interactive --disable-interactivity`,
  ]);

  // Two Escapes in a row: the question goes, then the dialog, and the shell knows it.
  await winget.click();
  await question.waitFor();
  await page.keyboard.press("Escape");
  await question.waitFor({ state: "detached" });
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  await page.keyboard.press("Control+K");
  await waitFor(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "搜索应用"));
  assert.deepEqual(page.errors, []);
});

test("a closed dialog gives the focus back to the button that opened it", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  await page.getByRole("button", { name: "应用分类" }).click();
  const tile = page.locator(".app-grid .tile").nth(2);
  const dialog = page.getByRole("dialog");
  const openers = [["the tile", tile.locator(".tile-main")], ["its get button", tile.locator(".get")]];
  const closers = [
    ["the close button", () => dialog.getByRole("button", { name: "关闭详情" }).click()],
    ["Escape", () => page.keyboard.press("Escape")],
    ["the backdrop", () => page.mouse.click(4, 4)],
  ];
  for (const [opener, button] of openers) {
    for (const [closer, close] of closers) {
      for (const open of [() => button.click(), () => button.press("Enter")]) {
        await open();
        await dialog.waitFor();
        await close();
        await dialog.waitFor({ state: "detached" });
        const back = await hasFocus(button);
        assert.equal(back, true, `${opener}, closed by ${closer}: focus on ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80))}`);
      }
    }
  }
  assert.deepEqual(page.errors, []);
});

test("the dialog's layout at the window sizes where it changes", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const { dialog } = await openFirstApp(page);
  await dialog.locator(".detail-sidebar .app-icon").waitFor();
  // [width, height, two columns, dialog width, dialog height, icon size]
  const cases = [
    [1220, 830, true, 1100, 763.6, 72],
    [1600, 900, true, 1344, 828, 72],
    [960, 800, true, 912, 736, 72],
    [959, 800, false, 939, 780, 72],
    [960, 690, true, 912, 634.8, 56],
    [960, 691, true, 912, 635.72, 72],
    [651, 700, false, 631, 680, 72],
    [650, 700, false, 630, 680, 54],
  ];
  for (const [width, height, columns, dialogWidth, dialogHeight, icon] of cases) {
    await page.setViewportSize({ width, height });
    const layout = await dialog.evaluate((element) => {
      const box = (selector) => element.querySelector(selector).getBoundingClientRect();
      const sidebar = box(".detail-sidebar");
      const second = box(".detail-columns > :nth-child(2)");
      return {
        columns: second.left >= sidebar.right - 1 && Math.abs(second.top - sidebar.top) < 1,
        closeFloats: getComputedStyle(element.querySelector(".close")).position === "absolute",
        width: element.getBoundingClientRect().width,
        height: element.getBoundingClientRect().height,
        icon: box(".detail-sidebar .app-icon").width,
      };
    });
    const at = `${width}x${height}`;
    assert.equal(layout.columns, columns, `${at}: two columns`);
    assert.equal(layout.closeFloats, columns, `${at}: the close button floats`);
    assert.ok(Math.abs(layout.width - dialogWidth) < 1, `${at}: dialog width ${layout.width}`);
    assert.ok(Math.abs(layout.height - dialogHeight) < 1, `${at}: dialog height ${layout.height}`);
    assert.equal(layout.icon, icon, `${at}: icon size`);
  }
  assert.deepEqual(page.errors, []);
});

test("the file list keeps the end of every name in sight", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  session.github.setSecurity("*", "clean");
  const names = [
    "clash-verge-rev-2.2.3-x64-setup.exe",
    "clash-verge-rev-2.2.3-x64.msi",
    "clash-verge-rev-2.2.3-x64-portable.zip",
    "clash-verge-rev-2.2.3-x64-fixed-webview2-setup.exe",
  ];
  // Another app than the other tests', whose release the core may still hold.
  await page.getByRole("button", { name: "应用分类" }).click();
  const open = () => page.locator(".app-grid .tile").nth(1).getByRole("button", { name: /^查看 / }).click();
  await open();
  const dialog = page.getByRole("dialog");
  const repo = (await dialog.locator(".repo").textContent()).trim();
  session.github.setAppRelease(repo, { tag: TAG, assets: names.map((name) => ({ name, body: setup, digest: true })) });
  await page.getByRole("button", { name: "关闭详情" }).click();
  await open();
  const files = dialog.getByRole("combobox", { name: "选择发布文件" });
  await files.waitFor(LONG);
  for (const [width, height] of [[1600, 900], [1220, 830], [960, 800], [700, 800], [400, 700]]) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(100);
    // Each label as drawn in the list's font, against the room beside its arrow.
    const shown = await files.evaluate((select) => {
      const style = getComputedStyle(select);
      const probe = document.createElement("span");
      probe.style.cssText = `position:absolute;white-space:pre;font:${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      document.body.append(probe);
      const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const labels = [...select.options].map((option) => {
        probe.textContent = option.textContent;
        return { value: option.value, label: option.textContent, fits: probe.getBoundingClientRect().width <= room };
      });
      probe.remove();
      return labels;
    });
    const at = `${width}x${height}`;
    assert.deepEqual(shown.map((entry) => entry.value).sort(), [...names].sort(), `${at}: the values are the whole names`);
    assert.equal(new Set(shown.map((entry) => entry.label)).size, names.length, `${at}: the labels differ`);
    for (const { value, label, fits } of shown) {
      assert.ok(fits, `${at}: "${label}" fits the list`);
      const tail = label.slice(label.lastIndexOf("…") + 1);
      assert.ok(value.endsWith(tail) && tail.includes("."), `${at}: "${label}" shows the end of ${value}`);
    }
  }
  await page.setViewportSize({ width: 1220, height: 830 });
  await files.selectOption(names[2]);
  assert.equal(await files.getAttribute("title"), names[2]);
  assert.deepEqual(page.errors, []);
});

/**
 * Opens the dialog of the most starred Windows app with screenshots, each served
 * as a square picture (the tallest a preview draws), and a README long enough
 * to collapse.
 */
async function openWithScreenshot(page) {
  const apps = (await snapshot(session)).catalog.apps;
  const names = (name) => apps.filter((app) => app.name.toLowerCase() === name.toLowerCase()).length;
  const app = apps
    .filter((app) => app.downloads?.windows && app.screenshots?.length && names(app.name) === 1)
    .sort((a, b) => b.stars - a.stars)[0];
  assert.ok(app, "the catalogue has a Windows app with screenshots");
  const readme = Array.from({ length: 40 }, (_, i) => `Paragraph ${i + 1} tells what the tool does for you.`).join("\n\n");
  session.github.setFile("raw.githubusercontent.com", `/${app.fullName}/HEAD/README.md`, `# ${app.name}\n\n${readme}`);
  const picture = makePng(1000, [40, 90, 200]);
  const shots = new Set(app.screenshots);
  await page.route((url) => shots.has(url.href), (route) => route.fulfill({ body: picture, contentType: "image/png" }));

  await page.getByRole("textbox", { name: "搜索应用" }).fill(app.name);
  await page.locator(".app-grid .tile").first().getByRole("button", { name: /^查看 / }).click();
  const dialog = page.getByRole("dialog");
  assert.equal((await dialog.locator(".repo").textContent()).trim(), app.fullName);
  await dialog.locator(".screens .preview img").evaluate((image) => image.decode());
  await dialog.locator(".doc-preview .prose").waitFor(LONG);
  return dialog;
}

test("under a screenshot the README keeps its preview, and the column scrolls instead", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const dialog = await openWithScreenshot(page);
  for (const [width, height] of [[1220, 830], [1366, 768], [1600, 1000], [1920, 1080]]) {
    await page.setViewportSize({ width, height });
    const at = `${width}x${height}`;
    const column = dialog.locator(".project-info");
    const shot = await dialog.locator(".screens .preview img").boundingBox();
    assert.ok(shot.height > 0.4 * height, `${at}: the screenshot is drawn large (${shot.height} px)`);
    const preview = await dialog.locator(".doc-preview").boundingBox();
    assert.ok(preview.height >= 0.4 * height, `${at}: the README preview is ${preview.height} px high`);
    // Its whole height can be scrolled into the column.
    const fits = await column.evaluate((element) => {
      element.scrollTop = element.scrollHeight;
      const box = element.getBoundingClientRect();
      const inner = element.querySelector(".doc-preview").getBoundingClientRect();
      return inner.top >= box.top - 1 && inner.bottom <= box.bottom + 1;
    });
    assert.ok(fits, `${at}: the preview can be scrolled into view`);
    await column.evaluate((element) => (element.scrollTop = 0));
  }
  assert.deepEqual(page.errors, []);
});

test("below 960 px the stacked dialog scrolls as one area under the wheel", async () => {
  const page = await session.newPage({ viewport: { width: 900, height: 620 } });
  await openApp(session, page);
  const dialog = await openWithScreenshot(page);
  const area = dialog.locator(".detail-inner");
  const scrolled = () => area.evaluate((element) => element.scrollTop);
  // Wherever the pointer rests: the sidebar, the project panel, the README.
  for (const target of [".detail-sidebar .app-summary", ".project-info .doc-switch", ".doc-preview"]) {
    const part = dialog.locator(target);
    await part.evaluate((element) => element.scrollIntoView({ block: "start" }));
    const box = await part.boundingBox();
    await page.mouse.move(box.x + box.width / 2, Math.max(box.y, 0) + 10);
    const from = await scrolled();
    assert.ok(from >= 240, `${target}: room to scroll up from ${from}`);
    await page.mouse.wheel(0, -240);
    await waitFor(async () => (await scrolled()) <= from - 200, 3000).catch(() => {});
    assert.ok((await scrolled()) <= from - 200, `${target}: the wheel scrolled from ${from} to ${await scrolled()}`);
    await page.mouse.wheel(0, 240);
    await waitFor(async () => (await scrolled()) >= from - 40, 3000).catch(() => {});
    assert.ok((await scrolled()) >= from - 40, `${target}: the wheel scrolled back to ${await scrolled()}, not ${from}`);
  }
  assert.deepEqual(page.errors, []);
});

async function waitFor(condition, timeout = 30000) {
  const end = Date.now() + timeout;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error("condition not met in time");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
