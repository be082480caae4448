// @vitest-environment jsdom
// The project panel over a scripted bridge: loading, collapsing, and
// translation runs with pause, resume, failure and the changelog tab.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { DesktopBridge } from "../bridge";
import type { DisplayItem } from "../lib/catalog";
import type { Readme, ReleaseInfo, Translations } from "../types";
import ProjectInfo from "./ProjectInfo";
import { analyzeReadme, planTranslationBatches, rangeKey, type Range } from "./readme";

const REPO = "owner/tool";
const item = { fullName: REPO, summary: "A tool", description: "A tool for everyone." } as DisplayItem;
const release: ReleaseInfo = {
  tag: "v2.1.0", notes: "## Fixes\n\n- Faster start", published: "2026-12-01T08:00:00Z",
  assets: [], held: false, fallback: false, status: "",
};

const readme = (over: Partial<Readme> = {}): Readme => ({
  text: "A small tool.", path: "README.md", stale: false, truncated: false, revision: "r1", translations: {}, ...over,
});

interface Pending {
  ranges: Range[];
  resolve: (answer: Translations) => void;
  reject: (reason: string) => void;
}
let readmeAnswers: (() => Promise<Readme>)[];
let pending: Pending[];
let sent: Range[][];

function installBridge() {
  const bridge: DesktopBridge = {
    invoke: async (command, args) => {
      const values = args as Record<string, unknown>;
      if (command === "readme") {
        expect(values).toEqual({ repo: REPO });
        const next = readmeAnswers.shift();
        if (!next) throw "no README answer scripted";
        return next();
      }
      if (command === "translate_readme") {
        const ranges = values.ranges as Range[];
        sent.push(ranges);
        return new Promise((resolve, reject) => pending.push({ ranges, resolve, reject }));
      }
      throw `Command ${command} not found`;
    },
    listen: async () => () => {},
  };
  window.__ZARNIX__ = bridge;
}

/** The translation the fake service gives every range of a batch. */
const translated = (ranges: Range[]) => Object.fromEntries(ranges.map((range) => [rangeKey(range), `译${range[0]}`]));

async function answerBatch(index: number, fail?: string) {
  await waitFor(() => expect(pending.length).toBeGreaterThan(index));
  const batch = pending[index]!;
  await act(async () => (fail ? batch.reject(fail) : batch.resolve(translated(batch.ranges))));
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });

beforeEach(() => {
  readmeAnswers = [];
  pending = [];
  sent = [];
  installBridge();
  // jsdom lays nothing out, so it has no scrolling into view.
  Element.prototype.scrollIntoView = () => {};
});
afterEach(cleanup);

function show(doc: Readme, result: ReleaseInfo | null = null) {
  readmeAnswers.push(async () => doc);
  return render(<ProjectInfo platform="windows" item={item} result={result} shots={<div>shots</div>} />);
}

// Sixty distinct paragraphs give batches of 24, 24 and 12 ranges.
const many = Array.from({ length: 60 }, (_, i) => `Paragraph number ${i} explains a feature.`).join("\n\n");
const manyBatches = planTranslationBatches(analyzeReadme(many, "README.md", REPO).ranges, {});

describe("ProjectInfo", () => {
  it("shows the source line marks and offers no translation for an author's Chinese README", async () => {
    show(readme({ text: "这是一个小工具。", path: "docs/README.zh-CN.md", stale: true }));
    await screen.findByText("GitHub · docs/README.zh-CN.md · 作者中文版 · 离线缓存");
    expect(screen.queryByRole("button", { name: /翻译/ })).toBeNull();
    expect(screen.getByText("这是一个小工具。")).toBeTruthy();
  });

  it("opens on the stored translation when every range has one", async () => {
    const text = "Fast tool.\n\nWorks offline.";
    const ranges = analyzeReadme(text, "README.md", REPO).ranges;
    show(readme({ text, translations: translated(ranges) }));
    await screen.findByText(`译${ranges[0]![0]}`);
    expect(screen.getByText("哔哩哔哩机器翻译").getAttribute("title")).toBe("Index-Translate-35B-A3B");
    expect(button("查看原文")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /翻译/ })).toBeNull();
    fireEvent.click(button("查看原文"));
    expect(screen.getByText("Fast tool.")).toBeTruthy();
    expect(button("查看译文")).toBeTruthy();
  });

  it.each([
    [29, 50, "继续翻译（58%）"],
    [57, 100, "继续翻译（57%）"],
    [1, 3, "继续翻译（33%）"],
  ])("stored translations for %i of %i ranges offer %s", async (stored, count, label) => {
    const text = Array.from({ length: count }, (_, i) => `Paragraph number ${i} explains a feature.`).join("\n\n");
    const ranges = analyzeReadme(text, "README.md", REPO).ranges;
    expect(ranges.length).toBe(count);
    show(readme({ text, translations: translated(ranges.slice(0, stored)) }));
    expect(await screen.findByRole("button", { name: label })).toBeTruthy();
  });

  it("pausing keeps the merged batches, and resuming sends the rest again", async () => {
    show(readme({ text: many }));
    const start = await screen.findByRole("button", { name: "翻译成中文" });
    expect(start.getAttribute("title")).toBe("仅将待翻译的 README 正文发送至哔哩哔哩，译文保存在本机");
    fireEvent.click(start);
    await screen.findByText("正在翻译 0%");
    await answerBatch(0);
    await screen.findByText("正在翻译 40%");
    await waitFor(() => expect(pending.length).toBe(2));
    fireEvent.click(button("暂停"));
    await answerBatch(1);
    expect(sent).toEqual(manyBatches.slice(0, 2));
    const resume = await screen.findByRole("button", { name: "继续翻译（40%）" });
    expect(resume.getAttribute("title")).toBe("仅将待翻译的 README 正文发送至哔哩哔哩，译文保存在本机");
    expect(screen.getByText("由哔哩哔哩提供")).toBeTruthy();
    expect(screen.getByText(`译${manyBatches[0]![0]![0]}`)).toBeTruthy();
    expect(screen.queryByText(`译${manyBatches[1]![0]![0]}`)).toBeNull();

    fireEvent.click(resume);
    await answerBatch(2);
    await answerBatch(3);
    expect(sent).toEqual([...manyBatches.slice(0, 2), ...manyBatches.slice(1)]);
    await screen.findByText("哔哩哔哩机器翻译");
    expect(screen.queryByRole("status")).toBeNull();
    expect(button("查看原文")).toBeTruthy();
  });

  it("a failed batch ends the run, keeps what was merged and retries only the missing ranges", async () => {
    show(readme({ text: many }));
    fireEvent.click(await screen.findByRole("button", { name: "翻译成中文" }));
    await answerBatch(0);
    await answerBatch(1, "翻译服务暂不可用（HTTP 503），请稍后重试");
    expect((await screen.findByRole("alert")).textContent).toBe("翻译服务暂不可用（HTTP 503），请稍后重试");
    expect(pending.length).toBe(2);
    fireEvent.click(button("重试翻译"));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    await answerBatch(2);
    await answerBatch(3);
    expect(sent.slice(2)).toEqual(manyBatches.slice(1));
    await screen.findByText("哔哩哔哩机器翻译");
  });

  it("switching to the changelog stops the run; the late answer is not merged", async () => {
    show(readme({ text: many }), release);
    fireEvent.click(await screen.findByRole("button", { name: "翻译成中文" }));
    await screen.findByText("正在翻译 0%");
    fireEvent.click(button("更新日志"));
    expect(button("更新日志").getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText("v2.1.0 · 2026-12-01")).toBeTruthy();
    expect(screen.getByRole("heading", { level: 3, name: "Fixes" })).toBeTruthy();
    await answerBatch(0);
    fireEvent.click(button("项目介绍"));
    expect(await screen.findByRole("button", { name: "翻译成中文" })).toBeTruthy();
    expect(screen.queryByText(/^译/)).toBeNull();
    expect(pending.length).toBe(1);
  });

  it("shows a failed load with a retry that loads again", async () => {
    readmeAnswers.push(async () => {
      throw "暂时无法读取项目说明（HTTP 500）";
    });
    show(readme({ text: "Back again." }));
    await screen.findByText("暂时无法读取项目说明（HTTP 500）");
    expect(screen.getByText("shots")).toBeTruthy();
    expect(screen.getByText("A tool for everyone.")).toBeTruthy();
    fireEvent.click(button("重试"));
    await screen.findByText("Back again.");
  });

  it.each([
    ["1301 units", true, "a".repeat(1301)],
    ["23 lines", true, Array(23).fill("line").join("\n")],
    ["1300 units in 22 lines", false, Array(22).fill("b".repeat(58)).join("\n") + "c".repeat(1300 - 22 * 58 - 21)],
  ])("a README of %s is collapsed: %s", async (_, collapsed, text) => {
    const { container } = show(readme({ text, truncated: true }));
    await waitFor(() => expect(container.querySelector(".prose")).not.toBeNull());
    expect(container.querySelector(".doc-preview") !== null).toBe(collapsed);
    expect(screen.queryByRole("button", { name: "展开项目说明" }) !== null).toBe(collapsed);
    if (!collapsed) return;
    expect(screen.queryByText(/仅显示前 64,000 个字符/)).toBeNull();
    fireEvent.click(button("展开项目说明"));
    expect(container.querySelector(".doc-preview")).toBeNull();
    expect(screen.getByText("说明较长，仅显示前 64,000 个字符。完整内容可在仓库阅读。")).toBeTruthy();
    fireEvent.click(button("收起说明"));
    expect(container.querySelector(".doc-preview")).not.toBeNull();
  });

  it("draws README markup safely: images by the address rule, links inert, raw HTML reduced", async () => {
    const text = [
      "![root](/assets/root.png) ![local](shot.png) ![far](https://example.org/x.png) ![back](img\\a.png)",
      "<p>Tab <img src=\"a\tb.png\"></p>",
      "[Homepage](https://example.org) and <a href=\"javascript:alert(1)\">click</a>",
      "<script>alert(1)</script>",
      "<p onclick=\"alert(1)\">Centred <img src=\"x.png\" onerror=\"alert(1)\"></p>",
      "- [x] done\n- [ ] open",
      "| a | b |\n|---|---|\n| 1 | 2 |",
      "# Title",
    ].join("\n\n");
    const { container } = show(readme({ text, path: "docs/README.md" }));
    await screen.findByText("Homepage and click");
    const raw = "https://raw.githubusercontent.com/owner/tool/HEAD";
    expect([...container.querySelectorAll("img")].map((image) => [image.getAttribute("src"), image.alt])).toEqual([
      [`${raw}/assets/root.png`, "root"],
      [`${raw}/docs/shot.png`, "local"],
      [`${raw}/docs/x.png`, ""],
    ]);
    const image = container.querySelector("img")!;
    expect([image.getAttribute("loading"), image.getAttribute("referrerpolicy")]).toEqual(["lazy", "no-referrer"]);
    fireEvent.error(image);
    expect(image.hidden).toBe(true);
    expect(container.querySelector("a, script, [onclick], [onerror]")).toBeNull();
    expect(container.textContent).not.toContain("alert(1)");
    expect(container.textContent).toContain("☑ done");
    expect(container.textContent).toContain("☐ open");
    expect(container.querySelector(".table-scroll > table")).not.toBeNull();
    expect(container.querySelector("h1, h2")).toBeNull();
    expect(screen.getByRole("heading", { level: 3, name: "Title" })).toBeTruthy();
  });
});
