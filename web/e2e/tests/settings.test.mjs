// The settings page's update panel against the program's (fake) latest GitHub
// release, with the mirror answering nothing.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openApp, startSession, waitForOpened } from "../support/session.mjs";

const LATEST = "/repos/Tolvar-QX-ent/Zarnix/releases/latest";
const NOTES = "## 更新内容\n\n- 修复若干问题\n- 更快的启动\n";
const status = (page) => page.locator(".app-update .update-head > p").first();

async function withSession(options, run) {
  const session = await startSession(options);
  try {
    await run(session);
  } finally {
    await session.close();
  }
}

test("the check at start offers the new version, whose installer downloads and verifies", async () => {
  await withSession(
    { beforeHost: (github) => github.setRelease({ version: "0.3.0", body: NOTES, installer: Buffer.alloc(4096, 0) }) },
    async (session) => {
      const page = await session.newPage();
      await openApp(session, page);
      const rail = page.getByRole("button", { name: "设置" });
      await rail.locator(".badge").filter({ hasText: "1" }).waitFor({ timeout: 20000 });
      await rail.click();
      assert.equal(await status(page).textContent(), "当前版本 0.2.5 · 可更新至 0.3.0 · Windows x64 安装版 · 4 KB · GitHub");
      assert.equal(await page.locator(".update-notes .release-notes").textContent(), "• 修复若干问题\n• 更快的启动");
      await page.getByText("下载后会校验 SHA-256。便携版用户如需保留免安装方式，请下载新版 ZIP。").waitFor();

      await page.getByRole("button", { name: "下载安装包" }).click();
      await page.getByText("已通过 SHA-256 校验。安装后会重新打开 Zarnix，收藏和下载记录都会保留。").waitFor({ timeout: 30000 });
      await page.getByRole("button", { name: "重新下载" }).waitFor();
      assert.equal(await page.getByRole("button", { name: "检查更新" }).isDisabled(), false);
      assert.ok(session.github.requests.some((r) => r.host.startsWith("release-assets.githubusercontent.com")));

      await page.getByRole("button", { name: "显示文件" }).click();
      const [shown] = await waitForOpened(session, 1);
      assert.equal(shown.select, true);
      assert.match(shown.path, /Zarnix-0\.3\.0-windows-x64-Setup\.exe$/);

      // The saved bytes are no installer: the hand-over fails, says why and leaves the button usable.
      const install = page.getByRole("button", { name: "安装并重启" });
      assert.equal(await install.getAttribute("title"), "安装更新后只重启 Zarnix");
      await install.click();
      const toast = page.locator(".toast").filter({ hasNotText: "下载完成" });
      await toast.waitFor({ timeout: 30000 });
      assert.equal(await toast.textContent(), "无法启动安装程序，请重试或手动安装");
      await page.waitForFunction(() => {
        const button = [...document.querySelectorAll(".app-update button")].find((b) => b.textContent === "安装并重启");
        return button && !button.disabled;
      }, undefined, { timeout: 30000 });
    },
  );
});

test("a failed check says why; after a result, a later failure stands above it", async () => {
  await withSession({}, async (session) => {
    const page = await session.newPage();
    await openApp(session, page);
    await page.getByRole("button", { name: "设置" }).click();
    const check = page.getByRole("button", { name: "检查更新" });
    // GitHub has no release and the mirror no repository.
    await page.waitForFunction(() => {
      const text = document.querySelector(".app-update .update-head > p")?.textContent ?? "";
      return text.startsWith("当前版本 0.2.5 · GitHub 暂不可用，");
    }, undefined, { timeout: 30000 });
    assert.equal(await check.isDisabled(), false);

    session.github.setRelease({ version: "0.2.5", installer: Buffer.alloc(2048, 0) });
    await check.click();
    await status(page).filter({ hasText: "当前版本 0.2.5 · 已是最新版本 · GitHub" }).waitFor({ timeout: 30000 });
    assert.equal(await page.getByRole("button", { name: "设置" }).locator(".badge").count(), 0);
    assert.equal(await page.locator(".update-notes").count(), 0);

    session.github.removeFile("api.github.com", LATEST);
    await check.click();
    const alert = page.locator(".app-update [role=alert]");
    await alert.waitFor({ timeout: 30000 });
    assert.match(await alert.textContent(), /^GitHub 暂不可用，.+，以下为上次检查结果。$/);
    assert.equal(await status(page).textContent(), "当前版本 0.2.5 · 已是最新版本 · GitHub");
  });
});
