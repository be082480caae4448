// The translation service as the fake GitHub server answers it: every source
// text comes back as "译：" and the text, unless a test holds or fails requests.

/** The host name the test host's settings give the translation service. */
export const TRANSLATION_HOST = "translation.zarnix.test";

const SOURCE_START = "【源文】\n";
const SOURCE_END = "\n\n【约束要求】";

export function fakeTranslation() {
  const requests = [];
  let gate = null;
  let failures = 0;

  function sourceOf(body) {
    const content = JSON.parse(body).messages[0].content;
    return JSON.parse(content.slice(content.indexOf(SOURCE_START) + SOURCE_START.length, content.indexOf(SOURCE_END)));
  }

  function reply(response, source) {
    if (failures > 0) {
      failures -= 1;
      response.writeHead(503, { "content-type": "application/json" });
      response.end("{}");
      return;
    }
    const translated = Object.fromEntries(Object.entries(source).map(([key, text]) => [key, `译：${text}`]));
    response.writeHead(200, { "content-type": "application/json" });
    response.end(JSON.stringify({ choices: [{ finish_reason: "stop", message: { role: "assistant", content: JSON.stringify(translated) } }] }));
  }

  return {
    /** The source texts of every request, in order. */
    requests,
    /** Answers a POST to the service; false when the request is not one. */
    handle(request, response) {
      if (request.method !== "POST" || request.url !== "/v1/chat/completions") return false;
      let body = "";
      request.setEncoding("utf8");
      request.on("data", (chunk) => (body += chunk));
      request.on("end", async () => {
        const source = sourceOf(body);
        requests.push(source);
        if (gate) await gate.promise;
        reply(response, source);
      });
      return true;
    },
    /** Holds answers until the returned function is called. */
    hold() {
      let release;
      const promise = new Promise((resolve) => (release = resolve));
      gate = { promise };
      return () => {
        gate = null;
        release();
      };
    },
    /** The next `count` requests answer HTTP 503 (decided when they are answered). */
    fail(count = 1) {
      failures = count;
    },
  };
}
