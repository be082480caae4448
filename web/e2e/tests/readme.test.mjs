// A project's README in the detail dialog, read from the fake GitHub and
// translated by the fake translation service through the real core.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openApp, startSession } from "../support/session.mjs";

let session;
before(async () => {
  session = await startSession();
});
after(async () => session?.close());

const features = Array.from({ length: 30 }, (_, i) => `Feature ${i + 1} keeps your files in sync.`);
const README = [
  "# Sync Guide",
  "![Logo](docs/logo.png) ![Tracker](https://example.org/pixel.png)",
  "Read [the manual](https://example.org/manual) first.",
  ...features,
].join("\n\n");

async function openDetail(page) {
  await page.getByRole("button", { name: "应用分类" }).click();
  await page.locator(".app-grid .tile").first().getByRole("button", { name: /^查看 / }).click();
  const dialog = page.getByRole("dialog");
  const repo = (await dialog.locator(".repo").textContent()).trim();
  return { dialog, panel: dialog.locator(".project-info"), repo };
}

test("a README loads after a retry, translates batch by batch with a failure and a pause, and reopens translated", async () => {
  const page = await session.newPage();
  await openApp(session, page);
  const { github } = session;
  const service = github.translation;

  const { panel, repo } = await openDetail(page);
  await panel.getByText("暂时无法读取项目说明（HTTP 404）").waitFor({ timeout: 30000 });
  github.setFile("raw.githubusercontent.com", `/${repo}/HEAD/README.md`, README);
  await panel.getByRole("button", { name: "重试" }).click();

  const prose = panel.locator(".prose");
  await prose.getByText("Feature 1 keeps your files in sync.", { exact: true }).waitFor({ timeout: 30000 });
  assert.equal(await panel.locator(".doc-source.inline > span").first().textContent(), "GitHub · README.md");
  assert.equal(await prose.locator("a").count(), 0);
  assert.deepEqual(
    await prose.locator("img").evaluateAll((images) => images.map((image) => image.getAttribute("src"))),
    [`https://raw.githubusercontent.com/${repo}/HEAD/docs/logo.png`],
  );
  await panel.getByRole("button", { name: "展开项目说明" }).waitFor();

  service.fail(1);
  await panel.getByRole("button", { name: "翻译成中文" }).click();
  await panel.getByRole("alert").filter({ hasText: "翻译服务暂不可用（HTTP 503），请稍后重试" }).waitFor({ timeout: 30000 });
  assert.equal(service.requests.length, 1);

  const release = service.hold();
  await panel.getByRole("button", { name: "重试翻译" }).click();
  await panel.getByText("正在翻译 0%").waitFor();
  await waitUntil(() => service.requests.length === 2);
  await panel.getByRole("button", { name: "暂停" }).click();
  release();
  // The paused batch still completes in the core; resuming takes it from the store.
  await panel.getByRole("button", { name: "翻译成中文" }).click();
  await panel.getByText("哔哩哔哩机器翻译").waitFor({ timeout: 30000 });
  assert.equal(service.requests.length, 3);
  const sentTexts = service.requests.slice(1).flatMap((source) => Object.values(source));
  assert.deepEqual(sentTexts.toSorted(), ["Sync Guide", "Read", "the manual", "first.", ...features].toSorted());

  await prose.getByText("译：Feature 30 keeps your files in sync.", { exact: true }).waitFor();
  assert.equal(await prose.getByRole("heading", { level: 3 }).textContent(), "译：Sync Guide");
  await panel.getByRole("button", { name: "查看原文" }).click();
  await prose.getByText("Feature 30 keeps your files in sync.", { exact: true }).waitFor();

  await page.getByRole("button", { name: "关闭详情" }).click();
  const again = await openDetail(page);
  assert.equal(again.repo, repo);
  await again.panel.locator(".prose").getByText("译：Feature 1 keeps your files in sync.", { exact: true }).waitFor({ timeout: 30000 });
  await again.panel.getByRole("button", { name: "查看原文" }).waitFor();
  assert.equal(await again.panel.getByRole("button", { name: /翻译/ }).count(), 0);
  assert.equal(service.requests.length, 3);
});

async function waitUntil(condition, timeout = 30000) {
  const end = Date.now() + timeout;
  while (!condition()) {
    if (Date.now() > end) throw new Error("condition not met in time");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
