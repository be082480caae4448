// A fake GitHub on loopback HTTPS: repository search answers with the star
// counts a test sets; every request is recorded.
import https from "node:https";
import { makeCertificates } from "./tls.mjs";

export const HOSTS = ["api.github.com", "github.com", "raw.githubusercontent.com"];

export async function startFakeGithub() {
  const tls = makeCertificates(HOSTS);
  const stars = new Map();
  const files = new Map();
  const requests = [];
  const server = https.createServer({ key: tls.key, cert: tls.cert }, (request, response) => {
    const url = new URL(request.url ?? "/", `https://${request.headers.host}`);
    requests.push({ host: request.headers.host, path: url.pathname, query: Object.fromEntries(url.searchParams) });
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
    if (file !== undefined) {
      response.writeHead(200, { "content-type": "text/plain; charset=utf-8" });
      response.end(file);
      return;
    }
    response.writeHead(404, { "content-type": "application/json" });
    response.end(JSON.stringify({ message: "Not Found" }));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    port,
    caFile: tls.caFile,
    requests,
    /** Star counts by repository, compared without letter case. */
    setStars(entries) {
      for (const [repo, count] of Object.entries(entries)) stars.set(repo.toLowerCase(), count);
    },
    /** Serves `body` at https://HOST/PATH. */
    setFile(host, path, body) {
      files.set(`${host}${path}`, body);
    },
    connectTo() {
      return Object.fromEntries(HOSTS.map((host) => [`${host}:443`, `127.0.0.1:${port}`]));
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
