// One test host, one fake GitHub and one browser for a test file.
import { launch, newPage } from "./browser.mjs";
import { startFakeGithub } from "./fakeGithub.mjs";
import { startTesthost } from "./testhost.mjs";

export async function startSession({ beforeHost, env } = {}) {
  const github = await startFakeGithub();
  let host;
  try {
    if (beforeHost) beforeHost(github);
    host = await startTesthost({ github, env });
    const browser = await launch();
    return {
      github,
      host,
      browser,
      newPage: (options) => newPage(browser, options),
      async close() {
        await browser.close();
        await host.stop();
        await github.close();
      },
    };
  } catch (error) {
    // What did start must not keep the test file's process alive.
    await host?.stop();
    await github.close();
    throw error;
  }
}

/** Opens the app and waits for the shell. */
export async function openApp(session, page) {
  await page.goto(session.host.url);
  await page.getByRole("navigation", { name: "主导航" }).waitFor();
}

/** Whether the locator's element has the page's focus. */
export function hasFocus(locator) {
  return locator.evaluate((element) => element === document.activeElement);
}

/** The snapshot the page boots from, read straight from the core. */
export async function snapshot(session) {
  const answer = await session.host.call("startup");
  if (!answer.ok) throw new Error(`startup failed: ${answer.value}`);
  return answer.value;
}

/** Opens the tile's detail dialog and answers the repository it shows, then closes it. */
export async function dialogRepo(page, tile) {
  await tile.getByRole("button", { name: /^查看 / }).click();
  const dialog = page.getByRole("dialog");
  const repo = (await dialog.locator(".repo").textContent()).trim();
  await page.getByRole("button", { name: "关闭详情" }).click();
  return repo;
}

/** What the core has opened so far, once at least `count` entries are there. */
export async function waitForOpened(session, count, timeout = 15000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const opened = await session.host.opened();
    if (opened.length >= count) return opened;
    if (Date.now() > deadline) throw new Error(`expected ${count} opened entries, got ${JSON.stringify(opened)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Windows apps with plain version numbers whose names no other app shares, as the installed scan tells them apart. */
export function plainVersionedApps(catalog, count) {
  const names = new Map();
  for (const app of catalog.apps) names.set(app.name.toLowerCase(), (names.get(app.name.toLowerCase()) ?? 0) + 1);
  return catalog.apps
    .filter((app) => app.downloads?.windows && /^\d+\.\d+(\.\d+)?$/.test(app.version ?? ""))
    .filter((app) => /^[A-Za-z][A-Za-z0-9]{3,}$/.test(app.name) && names.get(app.name.toLowerCase()) === 1)
    .slice(0, count);
}
