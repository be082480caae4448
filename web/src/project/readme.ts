// README tree step and translation analysis: what the project panel draws and
// which pieces of a README it can send for translation. Offsets and lengths are
// UTF-16 code units, the unit the core checks ranges in.
import type { Nodes, Parent, Root, RootContent } from "mdast";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";
import { imageHosts } from "../lib/hosts";
import type { Translations } from "../types";

/** Maps a text value found at [start, end) of the README to the text to draw. */
export type MapText = (value: string, start: number, end: number) => string;

export type Range = [number, number];

export interface Replacement {
  from: number;
  to: number;
  key: string;
}

export interface ReadmeAnalysis {
  chinese: boolean;
  ranges: Range[];
  nodes: Map<number, Replacement[]>;
}

export const DIAGRAM_NOTE = "请在 GitHub 仓库中查看这张图表。";
/** Longest chunk sent for translation; batches hold at most this many units too. */
export const CHUNK_LIMIT = 1800;
const CHUNK_SPACE_FLOOR = 900;
export const BATCH_RANGES = 24;

// Tags whose content is code: drawn as plain text, never translated.
const CODE_TAG = /^<(\/?)(code|pre|kbd|samp)\b/i;
// Tags whose content is no prose (scripts, style rules, fallbacks, inert
// markup, form text): neither drawn nor translated.
const HIDDEN_TAG = /^<(\/?)(script|style|noscript|template|textarea)\b/i;
// Fragments of raw HTML that may be drawn at all; anything else vanishes whole.
const DRAWN_TAG =
  /^<\/?(a|b|br|center|details|div|em|h[1-6]|i|img|li|p|picture|span|strong|sub|summary|table|tbody|td|th|thead|tr)\b/i;
const HTML_PIECE = /<!--[\s\S]*?-->|<(?:[^"'<>]|"[^"]*"|'[^']*')*>/g;
const BREAK_TAG = /^<br\s*\/?>$/i;
// An HTML block may stand up to three spaces in; the parser keeps them in its value.
const BLOCK_INDENT = /^ {0,3}/;
const SPACE_RUN = /\s+/g;
const BLOCK_PARENTS = new Set(["root", "blockquote", "listItem", "footnoteDefinition"]);

/** Long enough to be shown collapsed at first. */
export function isLongReadme(text: string): boolean {
  return text.length > 1300 || text.split("\n").length > 22;
}

export const rangeKey = ([start, end]: Range) => `${start}:${end}`;

function attribute(tag: string, name: string): string | undefined {
  const match = new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`, "i").exec(tag);
  return match ? (match[1] ?? match[2]) : undefined;
}

/** The nodes a raw HTML fragment starting at `start` turns into: texts, images and breaks. */
export function htmlToNodes(html: string, start: number | undefined, map?: MapText): RootContent[] {
  if (!DRAWN_TAG.test(html.replace(BLOCK_INDENT, ""))) return [];
  const out: RootContent[] = [];
  let depth = 0;
  let hidden = 0;
  let last = 0;
  const text = (piece: string, at: number) => {
    if (hidden > 0 || piece.trim() === "") return;
    const offset = start === undefined ? undefined : start + at;
    const value = map && depth === 0 && offset !== undefined ? map(piece, offset, offset + piece.length) : piece;
    out.push({ type: "text", value: value.replace(SPACE_RUN, " ") });
  };
  for (const match of html.matchAll(HTML_PIECE)) {
    text(html.slice(last, match.index), last);
    last = match.index + match[0].length;
    const tag = match[0];
    const code = CODE_TAG.exec(tag);
    const hide = HIDDEN_TAG.exec(tag);
    if (code) {
      depth = code[1] ? Math.max(0, depth - 1) : depth + 1;
    } else if (hide) {
      hidden = hide[1] ? Math.max(0, hidden - 1) : hidden + 1;
    } else if (hidden > 0) {
      continue;
    } else if (/^<img\s/i.test(tag)) {
      const src = attribute(tag, "src");
      if (src !== undefined) out.push({ type: "image", url: src.replaceAll("&amp;", "&"), alt: attribute(tag, "alt") ?? "" });
    } else if (BREAK_TAG.test(tag)) {
      out.push({ type: "break" });
    }
  }
  text(html.slice(last), last);
  return out;
}

function offsets(node: Nodes): [number, number] | undefined {
  const start = node.position?.start.offset;
  const end = node.position?.end.offset;
  return start === undefined || end === undefined ? undefined : [start, end];
}

// A lone opening or closing tag (not a block with its closing tag) of `tags`.
function loneTag(value: string, tags: RegExp): RegExpExecArray | null {
  const tag = tags.exec(value);
  return tag && !value.slice(tag[0].length).includes("<") ? tag : null;
}

function walk(parent: Parent, depth: number, map: MapText | undefined) {
  const children: RootContent[] = [];
  let hidden = 0;
  for (const child of parent.children) {
    if (child.type === "html") {
      const value = child.value.replace(BLOCK_INDENT, "");
      const code = loneTag(value, CODE_TAG);
      if (code) depth = code[1] ? Math.max(0, depth - 1) : depth + 1;
      const hide = loneTag(value, HIDDEN_TAG);
      if (hide) {
        hidden = hide[1] ? Math.max(0, hidden - 1) : hidden + 1;
        continue;
      }
    }
    // Between a lone opening and closing hidden tag everything goes, unmapped.
    if (hidden > 0) continue;
    if (child.type === "html") {
      const at = offsets(child);
      const exact = at !== undefined && at[0] + child.value.length === at[1];
      const nodes = htmlToNodes(child.value, at?.[0], depth === 0 && exact ? map : undefined);
      if (BLOCK_PARENTS.has(parent.type)) {
        if (nodes.some((node) => node.type !== "break")) {
          children.push({ type: "paragraph", children: nodes } as RootContent);
        }
      } else {
        children.push(...nodes);
      }
      continue;
    }
    if (child.type === "code" && child.lang?.toLowerCase() === "mermaid") {
      children.push({ type: "paragraph", children: [{ type: "text", value: DIAGRAM_NOTE }] });
      continue;
    }
    if (child.type === "text" && map && depth === 0) {
      const at = offsets(child);
      if (at) child.value = map(child.value, at[0], at[1]);
    }
    if ("children" in child) walk(child, depth, map);
    children.push(child);
  }
  parent.children = children as Parent["children"];
}

/** The tree step: raw HTML to plain nodes, diagrams to a note, texts through `map`. */
export function readmeHtmlPlugin(map?: MapText) {
  return (tree: Root) => {
    walk(tree, 0, map);
  };
}

// Addresses, e-mail addresses, code spans, Markdown links, entities and escapes
// are left as they stand.
const SKIP =
  /\b(?:[a-z][a-z0-9+.-]*:\/\/|www\.)\S*|(?<![\w.+-])[\w.+-]+@[\w.-]+\.\w+|`+[^`]*`+|!?\[[^[\]]*\]\([^)]+\)|&(?:#\d+|#x[0-9a-f]+|\w+);|\\[!-/:-@[-`{-~]/gi;
const QUOTE_MARKERS = /^(?:[ \t]*>[ \t]?)+/;
const LETTER = /\p{L}/u;

function isHighSurrogate(unit: number) {
  return unit >= 0xd800 && unit <= 0xdbff;
}

/**
 * Calls `found` with every translatable chunk of one text: `source` is the text
 * as it stands in the README, `value` as parsed.
 */
export function splitTranslatable(
  source: string,
  value: string,
  found: (chunk: string, sourceOffset: number, valueOffset: number) => void,
) {
  const same = source === value;
  let searchFrom = 0;
  const emit = (line: string, lineStart: number, from: number, to: number) => {
    const raw = line.slice(from, to);
    const chunk = raw.trim();
    if (!LETTER.test(chunk)) return;
    const inSource = lineStart + from + (raw.length - raw.trimStart().length);
    const inValue = same ? inSource : value.indexOf(chunk, searchFrom);
    if (inValue < 0) return;
    found(chunk, inSource, inValue);
    searchFrom = inValue + chunk.length;
  };
  const gap = (line: string, lineStart: number, from: number, to: number) => {
    let p = from;
    while (p < to) {
      let end = Math.min(p + CHUNK_LIMIT, to);
      if (end < to) {
        const space = line.lastIndexOf(" ", end);
        if (space >= p && space - p > CHUNK_SPACE_FLOOR) end = space;
        else if (isHighSurrogate(line.charCodeAt(end - 1))) end -= 1;
      }
      emit(line, lineStart, p, end);
      p = end;
    }
  };
  const lines = same ? [source] : source.split(/(\r\n|\r|\n)/);
  let lineStart = 0;
  for (const piece of lines) {
    const markers = QUOTE_MARKERS.exec(piece)?.[0].length ?? 0;
    const line = piece.slice(markers);
    const start = lineStart + markers;
    let last = 0;
    for (const match of line.matchAll(SKIP)) {
      gap(line, start, last, match.index);
      last = match.index + match[0].length;
    }
    gap(line, start, last, line.length);
    lineStart += piece.length;
  }
}

const CHINESE_README = /(?:^|\/)readme[._-](?:zh(?:[-_](?:cn|hans))?|cn)\.md$/i;
const HAN = /\p{Script=Han}/gu;
const LETTERS = /\p{L}/gu;
const KANA = /[\p{Script=Hiragana}\p{Script=Katakana}]/u;

const count = (text: string, pattern: RegExp) => text.match(pattern)?.length ?? 0;

/** Parses README text the same way for the analysis and the drawing. */
export function parseReadme(text: string): Root {
  return unified().use(remarkParse).use(remarkGfm).parse(text);
}

/** Whether a README is Chinese already, and which of its ranges can be translated. */
export function analyzeReadme(text: string, path: string, fullName: string): ReadmeAnalysis {
  const nodes = new Map<number, Replacement[]>();
  if (CHINESE_README.test(path)) return { chinese: true, ranges: [], nodes };
  const name = fullName.slice(fullName.lastIndexOf("/") + 1).toLowerCase();
  let han = 0;
  let letters = 0;
  let kana = false;
  const recorded = new Map<string, Range>();
  // The parser skips a leading byte order mark and counts its offsets after it;
  // ranges are offsets into the whole text, as the core checks them.
  const shift = text.startsWith("\uFEFF") ? 1 : 0;
  const visit: MapText = (value, start, end) => {
    splitTranslatable(text.slice(start + shift, end + shift), value, (chunk, inSource, inValue) => {
      if (chunk.toLowerCase() === name) return;
      const chunkHan = count(chunk, HAN);
      const chunkKana = KANA.test(chunk);
      han += chunkHan;
      letters += count(chunk, LETTERS);
      kana ||= chunkKana;
      if (chunkHan > 0 && !chunkKana) return;
      let range = recorded.get(chunk);
      if (!range) {
        range = [start + shift + inSource, start + shift + inSource + chunk.length];
        recorded.set(chunk, range);
      }
      let list = nodes.get(start);
      if (!list) nodes.set(start, (list = []));
      list.push({ from: inValue, to: inValue + chunk.length, key: rangeKey(range) });
    });
    return value;
  };
  readmeHtmlPlugin(visit)(parseReadme(text));
  const chinese = !kana && han > 0 && 4 * han >= letters;
  return { chinese, ranges: chinese ? [] : [...recorded.values()], nodes };
}

/** The mapping function that puts the translations in place while drawing. */
export function translationMapper(analysis: ReadmeAnalysis, translations: Translations): MapText {
  return (value, start) => {
    const list = analysis.nodes.get(start);
    if (!list) return value;
    let out = "";
    let at = 0;
    for (const { from, to, key } of list) {
      out += value.slice(at, from) + (translations[key] ?? value.slice(from, to));
      at = to;
    }
    return out + value.slice(at);
  };
}

/** The ranges still untranslated, grouped into the batches of one request each. */
export function planTranslationBatches(ranges: Range[], translations: Translations): Range[][] {
  const batches: Range[][] = [];
  let batch: Range[] = [];
  let size = 0;
  for (const range of ranges) {
    if (translations[rangeKey(range)]) continue;
    const length = range[1] - range[0];
    if (batch.length >= BATCH_RANGES || size + length > CHUNK_LIMIT) {
      if (batch.length) batches.push(batch);
      batch = [];
      size = 0;
    }
    batch.push(range);
    size += length;
  }
  if (batch.length) batches.push(batch);
  return batches;
}

/**
 * The address a README image may load from: relative sources follow the
 * README's folder, and only the repository's own files and GitHub's attachment
 * hosts are allowed. "" draws nothing.
 */
export function resolveReadmeImage(source: string, repo: string, path: string): string {
  const base = `https://${imageHosts.raw}/${repo}/HEAD/`;
  if (!source || /[\\\u0000-\u001f]/.test(source) || source.startsWith("//")) return "";
  let url: URL;
  try {
    url = source.startsWith("/") ? new URL(source.slice(1), base) : new URL(source, base + path);
  } catch {
    return "";
  }
  if (url.username || url.password || url.port || url.protocol !== "https:") return "";
  const address = url.href;
  const kept =
    address.startsWith(`https://${imageHosts.raw}/${repo}/`) ||
    address.startsWith(`https://${imageHosts.web}/user-attachments/assets/`) ||
    url.hostname === imageHosts.userImages;
  return kept ? address : "";
}
