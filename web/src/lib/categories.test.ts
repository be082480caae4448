import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it, test } from "vitest";
import { CATEGORY_IDS, categoryTable, classifierMemoSize, classifyApp, scoreCategories } from "./categories";

const DATA = join(__dirname, "../../../data");
const builtinDescriptions: string[] = ["builtin_catalog.json", "manifest_catalog.json"].flatMap((file) =>
  JSON.parse(readFileSync(join(DATA, file), "utf8")).apps.map((app: { description?: string }) => app.description ?? ""),
);

let serial = 0;
const app = (topics: string[], description = "") => ({ fullName: `t/app${serial++}`, topics, description });

describe("category table", () => {
  it("holds the fixed number of topics per category, all lower case and unique", () => {
    const counts = Object.fromEntries(Object.entries(categoryTable).map(([id, rule]) => [id, rule.topics.length]));
    expect(counts).toEqual({
      ai: 40, developer: 30, productivity: 28, media: 29, privacy: 30, system: 38,
      servers: 26, network: 23, communication: 23, graphics: 22, reading: 17, games: 17,
    });
    for (const rule of Object.values(categoryTable)) {
      expect(new Set(rule.topics).size).toBe(rule.topics.length);
      for (const topic of rule.topics) expect(topic).toBe(topic.toLowerCase());
    }
  });
});

describe("classifyApp", () => {
  test.each([
    ["two developer topics, no pattern words", ["terminal", "git"], "A tool", ["developer"]],
    ["no topic and no pattern word", [], "Something unrelated", ["other"]],
    ["a tie keeps the table order", ["music", "git"], "", ["developer", "media"]],
    // developer 3+2 = 5, media 3 -> 3 >= 0.6 * 5
    ["best 5, second 3: both", ["cli", "music"], "a git ide", ["developer", "media"]],
    // developer 6, media 3 -> 3 < 3.6
    ["best 6, second 3: only the first", ["cli", "git", "music"], "", ["developer"]],
    ["topic case does not matter", ["Terminal"], "", ["developer"]],
  ])("%s", (_name, topics, description, expected) => {
    expect(classifyApp(app(topics, description))).toEqual(expected);
  });

  test.each([
    ["music music music", 1],
    ["Music, audio and video", 2],
    ["a media streaming player", 2],
    ["musical instruments", 0],
  ])("pattern words in %j score %i for media", (description, score) => {
    expect(scoreCategories(app([], description)).get("media")).toBe(score);
  });

  test.each([
    ["menubar", "system"],
    ["menu bar", "system"],
    ["to-do list", "productivity"],
    ["todo list", "productivity"],
    ["self-hosted", "servers"],
    ["file transfer", "network"],
    ["e-mail", "communication"],
    ["3D", "graphics"],
    ["eBooks", "reading"],
  ])("the words %j find %s", (description, id) => {
    expect(classifyApp(app([], description))).toEqual([id]);
  });

  it("matches whole ASCII words only", () => {
    // "gitter" is not git, "ide" inside "wider" is not a word
    expect(classifyApp(app([], "gitter wider"))).toEqual(["other"]);
  });

  it("remembers answers and empties the memo once it passes 5000 entries", () => {
    const first = app(["git"]);
    const answer = classifyApp(first);
    expect(classifyApp({ ...first })).toBe(answer);
    for (let i = 0; i < 5200; i++) classifyApp(app([], `x${i}`));
    expect(classifierMemoSize()).toBeLessThanOrEqual(5001);
    expect(classifierMemoSize()).toBeGreaterThan(0);
  });

  it("answers only category ids", () => {
    for (const id of classifyApp(app(["ai", "game"], "video"))) expect(CATEGORY_IDS).toContain(id);
  });
});

describe("scoreCategories", () => {
  // Each rule's pattern run on its own over the whole text, as many distinct
  // words as it finds, at most two: what the quick pass over word starts must
  // never change.
  const plainScore = (pattern: RegExp, text: string) =>
    Math.min(2, new Set((text.match(pattern) ?? []).map((word) => word.toLowerCase())).size);

  it.each([
    ["E-Mail and EMAIL, e-books and EBooks"],
    ["Menu bar, MENUBAR and menu-bar"],
    ["TO-DO, todo, to do and to-do-list"],
    ["self-hosted SelfHosting Ad-Block adblocker 3D 3d-print"],
    ["file sharing, File Transfer, share files, window managers"],
    ["x_ai ai_x _ai ai1 1ai xai aix"],
    ["İDE ıde ﬁle ſsh Ｇit Kelvin-K"],
    ["éai aié 中文ai ai中文 «git» git/ide:api client"],
    ["EMAIL"],
    ["EBooks only"],
    ["a menubar app"],
    ["selfhosted adblocker"],
    ["a"],
    ["ai"],
    ["-ai- (gpt) [llm] {llms}"],
    ["VIDEO Player, STREAMING, Stream, podcasts Podcast"],
    ["debugger DEBUGGING debug translate Translations"],
    ["the quick brown fox jumps over the lazy dog"],
  ])("matches each rule's own pattern on %j", (text) => {
    const scores = scoreCategories({ fullName: "t/score", topics: [], description: text });
    for (const [id, rule] of Object.entries(categoryTable)) {
      expect([id, scores.get(id as keyof typeof categoryTable)]).toEqual([id, plainScore(rule.words, text)]);
    }
  });

  it("agrees with each rule's own pattern on every built-in description", () => {
    for (const text of builtinDescriptions) {
      const scores = scoreCategories({ fullName: "t/score", topics: [], description: text });
      for (const [id, rule] of Object.entries(categoryTable)) {
        expect([text, id, scores.get(id as keyof typeof categoryTable)]).toEqual([text, id, plainScore(rule.words, text)]);
      }
    }
  });
});
