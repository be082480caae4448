// The monthly page against a (fake) HelloGitHub with one issue newer than the
// built-in ones: the refresh at start, fetched icons, links and the dialog.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openApp, startSession, waitForOpened } from "../support/session.mjs";

const ISSUE = {
  number: 125,
  projects: [
    { repo: "microsoft/PowerToys", category: "C#", summary: "微软的 Windows 效率工具集。" },
    { repo: "Quillwork/inkpad", category: "Go", summary: "一个带图标文件的记事本。" },
    { repo: "Fernmoss/tern", category: "Go", summary: "用作者头像当图标的终端工具。" },
    { repo: "Gravelby/plain", category: "Python", summary: "没有任何图标的小项目。" },
  ],
};
const README = "/Pelkrinovash/HelloGitHub/master/README.md";

let session;
before(async () => {
  session = await startSession({
    beforeHost(github) {
      github.setMonthly([ISSUE]);
      github.setReadmeLogo("Quillwork/inkpad", [200, 40, 40]);
      github.setAvatar("Fernmoss", 4242, [40, 120, 200]);
    },
  });
});
after(async () => session?.close());

const tile = (page, name) => page.getByRole("button", { name });

test("the monthly page shows the new issue with fetched icons and opens its links", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  await page.getByRole("button", { name: "每月精选" }).click();
  // The built-in issues were checked never, so the start refreshed them.
  await page.getByRole("heading", { name: "HelloGitHub 每月精选 4" }).waitFor({ timeout: 20000 });
  const issues = page.getByRole("combobox", { name: "月刊期号" });
  assert.deepEqual((await issues.locator("option").allTextContents()).slice(0, 2), ["第 125 期", "第 124 期"]);
  assert.deepEqual(await page.getByRole("combobox", { name: "月刊分类" }).locator("option").allTextContents(), [
    "全部分类",
    "C#",
    "Go",
    "Python",
  ]);

  // A README logo and an owner avatar become icons; the third has neither.
  const webp = (name) => tile(page, name).locator('img[src^="data:image/webp;base64,"]');
  await webp("在 GitHub 打开 Quillwork/inkpad").waitFor({ timeout: 20000 });
  await webp("在 GitHub 打开 Fernmoss/tern").waitFor({ timeout: 20000 });
  assert.equal(await tile(page, "在 GitHub 打开 Gravelby/plain").locator("img").count(), 0);
  assert.ok(session.github.requests.some((r) => r.path === "/Quillwork/inkpad/HEAD/logo.png"));
  assert.ok(session.github.requests.some((r) => r.path === "/u/4242"));

  await tile(page, "在 GitHub 打开 Quillwork/inkpad").click();
  await page.getByRole("button", { name: "阅读原文" }).click();
  const opened = (await waitForOpened(session, 2)).map((entry) => entry.url);
  assert.deepEqual(opened.sort(), [
    "https://github.com/Pelkrinovash/HelloGitHub/blob/master/content/HelloGitHub125.md",
    "https://github.com/Quillwork/inkpad",
  ]);

  // A catalogue app opens its detail dialog instead.
  await page.locator(".projects .project").filter({ hasText: "详情" }).first().click();
  assert.equal((await page.getByRole("dialog").locator(".repo").textContent()).trim(), "microsoft/PowerToys");
  await page.getByRole("button", { name: "关闭详情" }).click();

  // Choosing a category, then another issue, shows all of that issue.
  await page.getByRole("combobox", { name: "月刊分类" }).selectOption("Go");
  await page.getByRole("heading", { name: "HelloGitHub 每月精选 2" }).waitFor();
  await issues.selectOption("124");
  assert.equal(await page.getByRole("combobox", { name: "月刊分类" }).inputValue(), "");
  await page.getByRole("heading", { name: "HelloGitHub 每月精选 40" }).waitFor();
});

test("a user refresh names the newest issue, and a failed one keeps the issues and says why", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  await page.getByRole("button", { name: "每月精选" }).click();
  const refresh = page.getByRole("button", { name: "刷新月刊" });
  await refresh.waitFor();
  await refresh.click();
  await page.getByRole("status").filter({ hasText: "月刊已同步至第 125 期" }).waitFor({ timeout: 20000 });

  session.github.setFile("raw.githubusercontent.com", README, "# HelloGitHub\n\n没有期号。\n");
  await refresh.click();
  await page
    .getByRole("status")
    .filter({ hasText: "月刊同步失败，已保留本地内容。HelloGitHub 期号列表不完整" })
    .waitFor({ timeout: 20000 });
  await page.locator(".monthly-status [role=status]").filter({ hasText: "更新失败，正在显示本地月刊" }).waitFor();
  await page.getByRole("heading", { name: "HelloGitHub 每月精选 4" }).waitFor();
  session.github.setMonthly([ISSUE]);
});
