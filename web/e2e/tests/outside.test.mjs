// The page opened in a plain browser, without the desktop shell's bridge.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launch, newPage } from "../support/browser.mjs";
import { DIST, distBuilt } from "../support/paths.mjs";
import { serveDist } from "../support/static.mjs";

let site;
let browser;

before(async () => {
  if (!distBuilt()) throw new Error("the front end is not built (run npm run build)");
  site = await serveDist(DIST);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

test("outside the shell the boot screen shows the bridge's error, and retrying fails the same way", async () => {
  const page = await newPage(browser);
  await page.goto(site.url);
  const alert = page.getByRole("alert");
  await alert.waitFor();
  assert.equal(await alert.textContent(), "Error: 请通过 Zarnix 桌面程序启动");
  assert.equal(await page.getByRole("heading", { name: "Zarnix" }).count(), 1);

  await page.getByRole("button", { name: "重试" }).click();
  await alert.waitFor();
  assert.equal(await alert.textContent(), "Error: 请通过 Zarnix 桌面程序启动");
  assert.deepEqual(page.errors, []);
});

test("the page never opens a context menu", async () => {
  const page = await newPage(browser);
  await page.goto(site.url);
  await page.getByRole("alert").waitFor();
  const cancelled = await page.evaluate(() => {
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    return !document.body.dispatchEvent(event);
  });
  assert.equal(cancelled, true);
});
