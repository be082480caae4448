// A fake GitHub on loopback HTTPS: repository search answers with the star
// counts a test sets, files and redirects are served as a test sets them, and
// every request is recorded. The same server stands in for the update mirror,
// which the test host reaches through its host settings, for the download
// mirror and for the catalogue site's security states.
import { createHash } from "node:crypto";
import https from "node:https";
import { fakeTranslation, TRANSLATION_HOST } from "./fakeTranslation.mjs";
import { makeCertificates } from "./tls.mjs";
import { makePng } from "./png.mjs";

export const HOSTS = [
  "api.github.com",
  "github.com",
  "raw.githubusercontent.com",
  "avatars.githubusercontent.com",
  "objects.githubusercontent.com",
  "release-assets.githubusercontent.com",
  // The core's default download mirror and catalogue site.
  "gh-proxy.com",
  "palmcat.app",
  TRANSLATION_HOST,
];
const MIRROR_HOST = "gh-proxy.com";
const CATALOG_SITE = "palmcat.app";

const RAW = "raw.githubusercontent.com";
const MONTHLY_ROOT = "/Pelkrinovash/HelloGitHub/master";
const APP_REPO = "Tolvar-QX-ent/Zarnix";

/** An issue file as HelloGitHub writes it; every other link goes through the click counter. */
export function issueMarkdown({ number, projects }) {
  let text = `# 《HelloGitHub》第 ${number} 期\n\n`;
  let category = "";
  projects.forEach((project, i) => {
    if (project.category !== category) text += `\n### ${(category = project.category)} 项目\n\n`;
    let link = `https://github.com/${project.repo}`;
    if (i % 2) link = `https://hellogithub.com/periodical/statistics/click?target=${link}`;
    text += `${i + 1}、[${project.repo}](${link})：${project.summary}\n`;
  });
  return `${text}\n## 赞助\n\n## 声明\n\n协议。\n`;
}

export async function startFakeGithub() {
  const tls = makeCertificates(HOSTS, ["127.0.0.1"]);
  const stars = new Map();
  const files = new Map();
  const releases = new Map();
  const assets = new Map();
  const security = new Map();
  let anySecurity = null;
  const stalled = new Set();
  const requests = [];
  const translation = fakeTranslation();
  const server = https.createServer({ key: tls.key, cert: tls.cert }, (request, response) => {
    const host = request.headers.host?.split(":")[0];
    if (host === TRANSLATION_HOST && translation.handle(request, response)) return;
    const url = new URL(request.url ?? "/", `https://${request.headers.host}`);
    requests.push({ host: request.headers.host, path: url.pathname, query: Object.fromEntries(url.searchParams) });
    const latest = /^\/repos\/([^/]+\/[^/]+)\/releases\/latest$/.exec(url.pathname);
    const release = host === "api.github.com" && latest ? releases.get(latest[1].toLowerCase()) : undefined;
    if (release) {
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify(release));
      return;
    }
    const site = /^\/api\/v1\/apps\/([^/]+\/[^/]+)$/.exec(url.pathname);
    if (host === CATALOG_SITE && site) {
      const state = security.get(site[1].toLowerCase()) ?? anySecurity;
      response.writeHead(state ? 200 : 404, { "content-type": "application/json" });
      response.end(JSON.stringify(state ? { security: { state } } : { message: "Not Found" }));
      return;
    }
    // A mirror path holds the whole GitHub address.
    const asset = assets.get(host === MIRROR_HOST ? (request.url ?? "").slice(1) : `https://${host}${url.pathname}`);
    if (asset) {
      response.writeHead(200, { "content-type": "application/octet-stream", "content-length": String(asset.body.length) });
      if (!asset.stall) {
        response.end(asset.body);
        return;
      }
      // Half the file, then nothing until the client gives up.
      response.write(asset.body.subarray(0, asset.body.length >> 1));
      stalled.add(response);
      response.on("close", () => stalled.delete(response));
      return;
    }
    if (url.pathname === "/search/repositories") {
      const names = [...(url.searchParams.get("q") ?? "").matchAll(/repo:(\S+)/g)].map((match) => match[1]);
      const items = names
        .filter((name) => stars.has(name.toLowerCase()))
        .map((name) => ({ full_name: name, stargazers_count: stars.get(name.toLowerCase()), pushed_at: "2026-12-20T08:00:00Z" }));
      response.writeHead(200, { "content-type": "application/json", "x-ratelimit-remaining": "29" });
      response.end(JSON.stringify({ total_count: items.length, incomplete_results: false, items }));
      return;
    }
    const file = files.get(`${request.headers.host?.split(":")[0]}${url.pathname}`);
    if (file?.location) {
      response.writeHead(302, { location: file.location });
      response.end();
      return;
    }
    if (file !== undefined) {
      response.writeHead(200, { "content-type": file.type });
      response.end(file.body);
      return;
    }
    response.writeHead(404, { "content-type": "application/json" });
    response.end(JSON.stringify({ message: "Not Found" }));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  const setFile = (host, path, body, type = "text/plain; charset=utf-8") => files.set(`${host}${path}`, { body, type });
  const setRedirect = (host, path, location) => files.set(`${host}${path}`, { location });

  return {
    port,
    caFile: tls.caFile,
    requests,
    translation,
    /** Star counts by repository, compared without letter case. */
    setStars(entries) {
      for (const [repo, count] of Object.entries(entries)) stars.set(repo.toLowerCase(), count);
    },
    /** Serves `body` (text or bytes) at https://HOST/PATH. */
    setFile,
    /** Answers https://HOST/PATH with a 302 to `location`. */
    setRedirect,
    /** Forgets what setFile or setRedirect put at https://HOST/PATH, so it answers 404 again. */
    removeFile(host, path) {
      files.delete(`${host}${path}`);
    },
    /**
     * Publishes HelloGitHub issues newer than the built-in ones: the README
     * links them and 124, each issue has its file.
     */
    setMonthly(issues) {
      const numbers = [...issues.map((issue) => issue.number), 124];
      const rows = numbers.map((n) => `| [第 ${n} 期](/content/HelloGitHub${n}.md) |`).join("\n");
      setFile(RAW, `${MONTHLY_ROOT}/README.md`, `# HelloGitHub\n\n| 期 |\n${rows}\n`);
      for (const issue of issues) setFile(RAW, `${MONTHLY_ROOT}/content/HelloGitHub${issue.number}.md`, issueMarkdown(issue));
    },
    /** A README that shows ./logo.png, and that picture. */
    setReadmeLogo(repo, colour) {
      setFile(RAW, `/${repo}/HEAD/README.md`, `# ${repo}\n\n<img src="./logo.png" width="96">\n`);
      setFile(RAW, `/${repo}/HEAD/logo.png`, makePng(48, colour), "image/png");
    },
    /** The owner's avatar redirect and the avatar behind it. */
    setAvatar(owner, id, colour) {
      setRedirect("github.com", `/${owner}.png`, `https://avatars.githubusercontent.com/u/${id}?v=4`);
      setFile("avatars.githubusercontent.com", `/u/${id}`, makePng(64, colour), "image/png");
    },
    /**
     * The program's latest release with its Windows installer, which GitHub
     * serves through a redirect to its release-asset host.
     */
    setRelease({ version, body = "", installer }) {
      const file = `Zarnix-${version}-windows-x64-Setup.exe`;
      const sha256 = createHash("sha256").update(installer).digest("hex");
      const download = `https://github.com/${APP_REPO}/releases/download/v${version}/${file}`;
      const release = {
        tag_name: `v${version}`,
        draft: false,
        prerelease: false,
        published_at: "2026-12-28T09:00:00Z",
        body,
        assets: [{ name: file, size: installer.length, digest: `sha256:${sha256}`, browser_download_url: download }],
      };
      setFile("api.github.com", `/repos/${APP_REPO}/releases/latest`, JSON.stringify(release), "application/json");
      const asset = `/${APP_REPO.toLowerCase()}/${file}`;
      setRedirect("github.com", new URL(download).pathname, `https://release-assets.githubusercontent.com${asset}`);
      setFile("release-assets.githubusercontent.com", asset, installer, "application/octet-stream");
      return { file, sha256, size: installer.length };
    },
    /**
     * Makes `assets` ({name, body, digest?, stall?}) the latest release of the
     * catalogue app `repo`; `digest: true` publishes the file's SHA-256. A
     * stalling file sends half its bytes and then waits.
     */
    setAppRelease(repo, { tag, assets: list }) {
      const listed = list.map(({ name, body, digest, stall = false }) => {
        const address = `https://github.com/${repo}/releases/download/${tag}/${name}`;
        assets.set(address, { body: Buffer.from(body), stall });
        const sha = digest === true ? `sha256:${createHash("sha256").update(body).digest("hex")}` : (digest ?? null);
        return { name, size: Buffer.byteLength(body), digest: sha, browser_download_url: address };
      });
      releases.set(repo.toLowerCase(), { tag_name: tag, body: `Release ${tag}`, published_at: "2026-12-20T08:00:00Z", assets: listed });
    },
    /** The catalogue site's security state for `repo` (`"*"`: every other one); none answers 404. */
    setSecurity(repo, state) {
      if (repo === "*") anySecurity = state;
      else security.set(repo.toLowerCase(), state);
    },
    connectTo() {
      return Object.fromEntries(HOSTS.map((host) => [`${host}:443`, `127.0.0.1:${port}`]));
    },
    /**
     * Host settings for the services that are not reached through connect_to
     * (the update mirror's git), and the translation service's name here.
     */
    hosts() {
      return { modelscope_web: `127.0.0.1:${port}`, modelscope_lfs: `127.0.0.1:${port}`, translation: TRANSLATION_HOST };
    },
    close: () =>
      new Promise((resolve) => {
        for (const response of stalled) response.destroy();
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}
