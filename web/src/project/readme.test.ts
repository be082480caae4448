import type { Root } from "mdast";
import { describe, expect, it } from "vitest";
import {
  analyzeReadme,
  DIAGRAM_NOTE,
  htmlToNodes,
  isLongReadme,
  parseReadme,
  planTranslationBatches,
  readmeHtmlPlugin,
  type Range,
  rangeKey,
  resolveReadmeImage,
  splitTranslatable,
  translationMapper,
} from "./readme";

function chunks(source: string, value = source) {
  const out: [string, number, number][] = [];
  splitTranslatable(source, value, (chunk, inSource, inValue) => out.push([chunk, inSource, inValue]));
  return out;
}

/** The README text each range covers, in order. */
function rangeTexts(text: string, path = "README.md", repo = "owner/tool") {
  return analyzeReadme(text, path, repo).ranges.map(([start, end]) => text.slice(start, end));
}

/** The tree after the step, without positions, to compare shapes. */
function stepped(text: string, map?: (value: string, start: number, end: number) => string) {
  const tree = parseReadme(text);
  readmeHtmlPlugin(map)(tree);
  const strip = (node: unknown): unknown => {
    if (Array.isArray(node)) return node.map(strip);
    if (node && typeof node === "object") {
      return Object.fromEntries(
        Object.entries(node)
          .filter(([key]) => key !== "position")
          .map(([key, value]) => [key, strip(value)]),
      );
    }
    return node;
  };
  return strip(tree) as Root;
}

describe("splitTranslatable", () => {
  const letters = "a".repeat(4000);
  const words = Array.from({ length: 800 }, (_, i) => `w${String(i).padStart(3, "0")}`).join(" ");

  it("cuts a long run without spaces at 1800 units", () => {
    expect(chunks(letters).map(([chunk, at]) => [chunk.length, at])).toEqual([
      [1800, 0],
      [1800, 1800],
      [400, 3600],
    ]);
  });

  it("cuts at the last space past 900 units, the space starting the next chunk", () => {
    const found = chunks(words);
    // Each word is 4 units and a space, so the last space at or before 1800 is at 1799.
    expect(found.map(([chunk, at]) => [at, chunk.length])).toEqual([
      [0, 1799],
      [1800, 1799],
      [3600, 399],
    ]);
    expect(found.map(([chunk]) => chunk).join(" ")).toBe(words);
  });

  it("ignores a space that lies no more than 900 units into the chunk", () => {
    const text = `${"b".repeat(900)} ${"c".repeat(2000)}`;
    expect(chunks(text).map(([chunk, at]) => [at, chunk.length])).toEqual([
      [0, 1800],
      [1800, 1101],
    ]);
  });

  it("never splits a surrogate pair at a cut", () => {
    const text = `${"d".repeat(1799)}😀${"e".repeat(10)}`;
    const found = chunks(text);
    expect(found.map(([chunk, at]) => [at, chunk.length])).toEqual([
      [0, 1799],
      [1799, 12],
    ]);
    expect(found[1]![0].startsWith("😀")).toBe(true);
  });

  it.each([
    ["words around an address", "Read https://example.org/guide?x=1 before you start", ["Read", "before you start"]],
    ["a line that is only an address", "https://example.org/only", []],
    ["www address", "see www.example.org/x now", ["see", "now"]],
    ["e-mail address", "Mail dev.team+x@mail.example.org for help", ["Mail", "for help"]],
    ["code span", "Run `make install` then reboot", ["Run", "then reboot"]],
    ["double backtick span", "Use ``a b`` here", ["Use", "here"]],
    ["Markdown link", "Open [the docs](docs/x.md) now", ["Open", "now"]],
    ["Markdown image", "Logo ![logo](a.png) end", ["Logo", "end"]],
    ["entities", "Tom&amp;Jerry&#39;s &#x4E2D;show", ["Tom", "Jerry", "s", "show"]],
    ["backslash escape", "one\\*two", ["one", "two"]],
    ["no letters at all", "1.2.3 -- 42 !!", []],
    ["letters of other scripts count", "Привет, 世界", ["Привет, 世界"]],
  ])("%s", (_, text, expected) => {
    expect(chunks(text).map(([chunk]) => chunk)).toEqual(expected);
  });

  it("finds chunks in the parsed value and strips quote markers per line", () => {
    const source = "First line\n> > quoted *line*\r\nlast";
    const value = "First line\nquoted *line*\nlast";
    expect(chunks(source, value)).toEqual([
      ["First line", 0, 0],
      ["quoted *line*", 15, 11],
      ["last", 30, 25],
    ]);
  });

  it("drops a chunk that the parsed value does not hold", () => {
    expect(chunks("Hello\nWorld", "Hello there")).toEqual([["Hello", 0, 0]]);
  });

  it("searches the value after the previous chunk, so repeats find their own place", () => {
    expect(chunks("go\\!go", "go!go")).toEqual([
      ["go", 0, 0],
      ["go", 4, 3],
    ]);
  });
});

describe("htmlToNodes", () => {
  it.each([
    ["a lone break", "<br/>", [{ type: "break" }]],
    ["an image with escaped ampersands", `<img src="https://x/a.png?a=1&amp;b=2" alt='Logo'>`, [
      { type: "image", url: "https://x/a.png?a=1&b=2", alt: "Logo" },
    ]],
    ["an image without alt, name in capitals", `<IMG width=20 SRC = "a.png">`, [{ type: "image", url: "a.png", alt: "" }]],
    ["an image without src", `<img alt="x">`, []],
    ["an attribute that only ends in src", `<img data-src="a.png">`, []],
    ["texts of a details element", "<details><summary>More</summary>\n  Hidden   text\n</details>", [
      { type: "text", value: "More" },
      { type: "text", value: " Hidden text " },
    ]],
    ["a fragment that begins with code", "<code>x</code> tail", []],
    ["a fragment that begins with a video", `<video src="a.mp4">Your browser</video>`, []],
    ["a bare comment", "<!-- note -->", []],
    ["a comment inside", "<p>a<!-- b > c -->d</p>", [{ type: "text", value: "a" }, { type: "text", value: "d" }]],
    ["a quoted angle bracket inside a tag", `<p title="a>b">text</p>`, [{ type: "text", value: "text" }]],
    ["a stray angle bracket stays text", "<p>1 < 2</p>", [{ type: "text", value: "1 < 2" }]],
    ["a block three spaces in", "   <p>Indented</p>", [{ type: "text", value: "Indented" }]],
    ["an indented block that begins with code", "  <code>x</code> tail", []],
    ["script and style inside a drawn block", `<div><script>fetch('/x')</script>Hi<STYLE>p { color: red }</STYLE></div>`, [
      { type: "text", value: "Hi" },
    ]],
    ["noscript, template and textarea contents", `<p>a<noscript>Turn on JS</noscript>b<template><img src="t.png"><br>T</template>c<textarea>typed</textarea>d</p>`, [
      { type: "text", value: "a" },
      { type: "text", value: "b" },
      { type: "text", value: "c" },
      { type: "text", value: "d" },
    ]],
  ])("%s", (_, html, expected) => {
    expect(htmlToNodes(html, 0)).toEqual(expected);
  });

  it("maps texts outside code with their README offsets", () => {
    const seen: [string, number, number][] = [];
    const nodes = htmlToNodes("<p>Hi <kbd>Ctrl</kbd> there</p>", 100, (value, start, end) => {
      seen.push([value, start, end]);
      return value.toUpperCase();
    });
    expect(seen).toEqual([
      ["Hi ", 103, 106],
      [" there", 121, 127],
    ]);
    expect(nodes).toEqual([
      { type: "text", value: "HI " },
      { type: "text", value: "Ctrl" },
      { type: "text", value: " THERE" },
    ]);
  });

  it("does not map without a known offset", () => {
    expect(htmlToNodes("<p>Hi</p>", undefined, () => "mapped")).toEqual([{ type: "text", value: "Hi" }]);
  });
});

describe("readmeHtmlPlugin", () => {
  it("turns a centred paragraph with an image into a paragraph holding the image", () => {
    const tree = stepped(`<p align="center">\n  <img src="logo.png" alt="Logo">\n</p>\n`);
    expect(tree.children).toEqual([{ type: "paragraph", children: [{ type: "image", url: "logo.png", alt: "Logo" }] }]);
  });

  it("turns a details block into one paragraph with its two texts", () => {
    const tree = stepped("<details>\n<summary>Build</summary>\nRun the script.\n</details>\n");
    expect(tree.children).toEqual([
      { type: "paragraph", children: [{ type: "text", value: "Build" }, { type: "text", value: " Run the script. " }] },
    ]);
  });

  it.each([
    ["a block that begins with code", "<code>\nsecret\n</code>\n\nAfter"],
    ["a block of preformatted code", "<pre><code>secret</code></pre>\n\nAfter"],
    ["a block of breaks only", "<br>\n\nAfter"],
  ])("drops %s", (_, text) => {
    expect(stepped(text).children).toEqual([{ type: "paragraph", children: [{ type: "text", value: "After" }] }]);
  });

  it.each([
    ["inline script between texts", "Before <script>fetch('/x')</script> after", [
      { type: "paragraph", children: [{ type: "text", value: "Before " }, { type: "text", value: " after" }] },
    ]],
    ["inline style with emphasis inside", "A<style>*p* { color: red }</style>B", [
      { type: "paragraph", children: [{ type: "text", value: "A" }, { type: "text", value: "B" }] },
    ]],
    ["a template block around paragraphs", "<template>\n\nHidden *text*\n\n</template>\n\nAfter", [
      { type: "paragraph", children: [{ type: "text", value: "After" }] },
    ]],
    ["a script block", "<script>\nfetch('/x')\n</script>\n\nAfter", [
      { type: "paragraph", children: [{ type: "text", value: "After" }] },
    ]],
  ])("drops the content of %s and never maps it", (_, text, expected) => {
    const seen: string[] = [];
    const tree = stepped(text, (value) => {
      seen.push(value);
      return value;
    });
    expect(tree.children).toEqual(expected);
    expect(seen.join("|")).not.toMatch(/fetch|Hidden|color/);
  });

  it("replaces a mermaid diagram in any letter case by the note", () => {
    const tree = stepped("```Mermaid\ngraph TD; A-->B\n```\n\n```js\nlet a\n```\n");
    expect(tree.children[0]).toEqual({ type: "paragraph", children: [{ type: "text", value: DIAGRAM_NOTE }] });
    expect(tree.children[1]).toMatchObject({ type: "code", lang: "js", value: "let a" });
  });

  it("maps text nodes except those between lone code tags and inside code", () => {
    const seen: string[] = [];
    const text = "Hello <kbd>Ctrl</kbd> and `code` and <b>bold</b>\n\n- item\n\n> quote\n\n<code>*deep*</code> after";
    stepped(text, (value, start, end) => {
      expect(text.slice(start, end)).toBe(value);
      seen.push(value);
      return value;
    });
    expect(seen).toEqual(["Hello ", " and ", " and ", "bold", "item", "quote", " after"]);
  });

  it("keeps inline html that is not drawn out of a paragraph and draws inline pieces in place", () => {
    const tree = stepped("Line one<br>line <span>two</span>");
    expect(tree.children).toEqual([
      {
        type: "paragraph",
        children: [
          { type: "text", value: "Line one" },
          { type: "break" },
          { type: "text", value: "line " },
          { type: "text", value: "two" },
        ],
      },
    ]);
  });
});

describe("analyzeReadme", () => {
  it.each([
    ["README.zh-CN.md", true],
    ["docs/README.zh-CN.md", true],
    ["readme_zh.md", true],
    ["README-zh_hans.md", true],
    ["README.cn.md", true],
    ["README.md", false],
    ["README.zh-TW.md", false],
    ["MYREADME.zh.md", false],
    ["README.zh.markdown", false],
  ])("path %s is an author's Chinese README: %s", (path, chinese) => {
    const analysis = analyzeReadme("A tool for people.", path, "owner/tool");
    expect(analysis.chinese).toBe(chinese);
    expect(analysis.ranges.length).toBe(chinese ? 0 : 1);
  });

  it.each([
    ["a third of the letters are Han", "中文字 abcdef", true],
    ["less than a quarter Han", "中 abcdefghij", false],
    ["no Han at all", "plain words", false],
    ["one Japanese sentence anywhere", "中文字 abc\n\nこれはペンです。", false],
  ])("%s: chinese %s", (_, text, chinese) => {
    expect(analyzeReadme(text, "README.md", "owner/tool").chinese).toBe(chinese);
  });

  it("offers Japanese chunks with Han and skips Chinese ones", () => {
    const text = "English words\n\n中文说明\n\n日本語のテキスト";
    expect(rangeTexts(text)).toEqual(["English words", "日本語のテキスト"]);
  });

  it("neither translates nor counts the project's own name", () => {
    const text = "# ToolBox\n\n中文字 abc\n";
    expect(analyzeReadme(text, "README.md", "owner/toolbox")).toMatchObject({ chinese: true, ranges: [] });
    expect(rangeTexts("# ToolBox\n\nA box of tools", "README.md", "owner/toolbox")).toEqual(["A box of tools"]);
  });

  it("gives a repeated sentence one range and a replacement at each place", () => {
    const text = "Fast and small.\n\n- Fast and small.\n";
    const analysis = analyzeReadme(text, "README.md", "owner/tool");
    expect(analysis.ranges).toEqual([[0, 15]]);
    expect([...analysis.nodes]).toEqual([
      [0, [{ from: 0, to: 15, key: "0:15" }]],
      [19, [{ from: 0, to: 15, key: "0:15" }]],
    ]);
  });

  it("records ranges as source offsets, and replacements as offsets in the value", () => {
    const text = "> Quoted first\n> and second line\n\nEscaped \\* star";
    const analysis = analyzeReadme(text, "README.md", "owner/tool");
    expect(analysis.ranges.map(([a, b]) => text.slice(a, b))).toEqual(["Quoted first", "and second line", "Escaped", "star"]);
    const quoteStart = text.indexOf("Quoted");
    expect(analysis.nodes.get(quoteStart)).toEqual([
      { from: 0, to: 12, key: rangeKey(analysis.ranges[0]!) },
      { from: 13, to: 28, key: rangeKey(analysis.ranges[1]!) },
    ]);
  });

  it.each([
    ["a byte order mark", "\uFEFFHello world\n\nNext part", ["Hello world", "Next part"]],
    [
      "line feeds with carriage returns and tabs",
      "Para one\r\n\r\n-\tItem with\ttab\r\n\r\n>\tquoted\r\n> more 😀 text",
      ["Para one", "Item with\ttab", "quoted", "more 😀 text"],
    ],
  ])("ranges cover exactly their chunks after %s", (_, text, chunks) => {
    const analysis = analyzeReadme(text, "README.md", "owner/tool");
    const seen: string[] = [];
    const tree = parseReadme(text);
    readmeHtmlPlugin((value, start) => {
      for (const { from, to, key } of analysis.nodes.get(start) ?? []) {
        const [a, b] = key.split(":").map(Number) as [number, number];
        expect(text.slice(a, b)).toBe(value.slice(from, to));
        seen.push(value.slice(from, to));
      }
      return value;
    })(tree);
    expect(seen).toEqual(chunks);
    expect(analysis.ranges.map(([a, b]) => text.slice(a, b))).toEqual(chunks);
  });

  it("leaves code, diagrams, addresses and HTML code out of the ranges", () => {
    const text = [
      "Install it",
      "```sh\nnpm run thing\n```",
      "```mermaid\ngraph TD; Start-->Stop\n```",
      "Visit https://example.org today",
      "<p>Centred <code>inline code</code> words</p>",
    ].join("\n\n");
    expect(rangeTexts(text)).toEqual(["Install it", "Visit", "today", "Centred", "words"]);
  });
});

describe("translationMapper", () => {
  const text = "Fast tool.\n\nIt is fast tool. Really.\n\nFast tool.";
  const analysis = analyzeReadme(text, "README.md", "owner/tool");

  it("puts translations in place and keeps the rest of each text", () => {
    const [first, second, third] = analysis.ranges as [Range, Range, Range?];
    expect(analysis.ranges.map(([a, b]) => text.slice(a, b))).toEqual(["Fast tool.", "It is fast tool. Really."]);
    const map = translationMapper(analysis, { [rangeKey(first)]: "快工具。" });
    expect(third).toBeUndefined();
    expect(map("Fast tool.", 0, 10)).toBe("快工具。");
    expect(map("It is fast tool. Really.", 12, 36)).toBe("It is fast tool. Really.");
    expect(map("Fast tool.", 38, 48)).toBe("快工具。");
    expect(map("untouched", 5, 14)).toBe("untouched");
    expect(translationMapper(analysis, { [rangeKey(second)]: "它确实很快。" })("It is fast tool. Really.", 12, 36)).toBe("它确实很快。");
  });

  it("keeps the text between and around replacements", () => {
    const quoted = "> Hello there\n> General Kenobi";
    const result = analyzeReadme(quoted, "README.md", "owner/tool");
    const start = quoted.indexOf("Hello");
    const [a, b] = result.ranges.map(rangeKey) as [string, string];
    expect(translationMapper(result, { [a]: "你好", [b]: "将军" })("Hello there\nGeneral Kenobi", start, quoted.length)).toBe("你好\n将军");
    expect(translationMapper(result, { [b]: "将军" })("Hello there\nGeneral Kenobi", start, quoted.length)).toBe("Hello there\n将军");
  });
});

describe("planTranslationBatches", () => {
  const ranges = (lengths: number[]): Range[] => {
    let at = 0;
    return lengths.map((length) => {
      const range: Range = [at, at + length];
      at += length + 1;
      return range;
    });
  };
  const shape = (batches: Range[][]) => batches.map((batch) => batch.map(([a, b]) => b - a));

  it.each([
    ["30 ranges of 10 units", Array(30).fill(10), [Array(24).fill(10), Array(6).fill(10)]],
    ["1000 and 900 units", [1000, 900], [[1000], [900]]],
    ["exactly 1800 units fit one batch", [1000, 800], [[1000, 800]]],
    ["a full-size chunk", [1800, 1, 1800], [[1800], [1], [1800]]],
    ["nothing", [], []],
  ])("%s", (_, lengths, expected) => {
    expect(shape(planTranslationBatches(ranges(lengths), {}))).toEqual(expected);
  });

  it("skips ranges that have a non-empty translation", () => {
    const all = ranges([10, 20, 30, 40]);
    const batches = planTranslationBatches(all, { [rangeKey(all[0]!)]: "译", [rangeKey(all[2]!)]: "", "999:1000": "x" });
    expect(batches).toEqual([[all[1], all[2], all[3]]]);
    expect(planTranslationBatches(all, Object.fromEntries(all.map((range) => [rangeKey(range), "译"])))).toEqual([]);
  });
});

describe("resolveReadmeImage", () => {
  const raw = "https://raw.githubusercontent.com/Owner/Tool";
  it.each([
    ["/assets/logo.png", "docs/README.md", `${raw}/HEAD/assets/logo.png`],
    ["logo.png", "docs/README.md", `${raw}/HEAD/docs/logo.png`],
    ["./img/a b.png", "docs/README.md", `${raw}/HEAD/docs/img/a%20b.png`],
    ["../shot.png", "docs/README.md", `${raw}/HEAD/shot.png`],
    ["logo.png", "README.md", `${raw}/HEAD/logo.png`],
    [`${raw}/v2.0/logo.png`, "README.md", `${raw}/v2.0/logo.png`],
    ["https://github.com/user-attachments/assets/0a1b", "README.md", "https://github.com/user-attachments/assets/0a1b"],
    ["https://user-images.githubusercontent.com/1/2.png", "README.md", "https://user-images.githubusercontent.com/1/2.png"],
    ["https://example.org/logo.png", "docs/README.md", ""],
    ["https://raw.githubusercontent.com/Other/Tool/HEAD/a.png", "README.md", ""],
    ["https://raw.githubusercontent.com/Owner/ToolBox/HEAD/a.png", "README.md", ""],
    ["../../../Other/Tool/HEAD/a.png", "README.md", ""],
    ["https://github.com/Owner/Tool/raw/HEAD/a.png", "README.md", ""],
    ["http://user-images.githubusercontent.com/1.png", "README.md", ""],
    ["https://me:pw@user-images.githubusercontent.com/1.png", "README.md", ""],
    ["https://user-images.githubusercontent.com:8443/1.png", "README.md", ""],
    ["//user-images.githubusercontent.com/1.png", "README.md", ""],
    ["javascript:alert(1)", "README.md", ""],
    ["data:image/png;base64,AAAA", "README.md", ""],
    ["img\\a.png", "README.md", ""],
    ["a\n.png", "README.md", ""],
    ["https://[bad", "README.md", ""],
    ["", "README.md", ""],
  ])("%j in %s gives %j", (source, path, expected) => {
    expect(resolveReadmeImage(source, "Owner/Tool", path)).toBe(expected);
  });
});

describe("isLongReadme", () => {
  const lines = (count: number, width = 1) => Array(count).fill("x".repeat(width)).join("\n");
  it.each([
    ["1300 units in one line", "a".repeat(1300), false],
    ["1301 units", "a".repeat(1301), true],
    ["22 lines", lines(22), false],
    ["23 lines", lines(23), true],
    ["23 lines ending in a line feed counts the empty last line", `${lines(22)}\n`, true],
    ["1300 units in 22 lines", lines(22, 58) + "a".repeat(1300 - 22 * 58 - 21), false],
    ["an emoji counts two units", "😀".repeat(651), true],
  ])("%s: %s", (_, text, long) => {
    expect(isLongReadme(text)).toBe(long);
  });
});
