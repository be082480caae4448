// The 13 categories, their topic lists and word patterns, and the classifier
// that guesses one or two of them for apps without a curated category.

export const CATEGORY_IDS = [
  "ai",
  "developer",
  "productivity",
  "media",
  "privacy",
  "system",
  "servers",
  "network",
  "communication",
  "graphics",
  "reading",
  "games",
  "other",
] as const;

export type CategoryId = (typeof CATEGORY_IDS)[number];

export const CATEGORY_LABELS: Record<CategoryId, string> = {
  ai: "人工智能",
  developer: "开发工具",
  productivity: "效率办公",
  media: "影音播放",
  privacy: "安全隐私",
  system: "系统工具",
  servers: "服务器",
  network: "网络传输",
  communication: "聊天社交",
  graphics: "图形设计",
  reading: "阅读资讯",
  games: "游戏娱乐",
  other: "其他应用",
};

export function isCategoryId(value: unknown): value is CategoryId {
  return typeof value === "string" && (CATEGORY_IDS as readonly string[]).includes(value);
}

export function categoryLabel(id: string): string {
  return isCategoryId(id) ? CATEGORY_LABELS[id] : "";
}

interface CategoryRule {
  topics: readonly string[];
  words: RegExp;
}

// Without the "u" flag \w and \b are ASCII-only, which is what the patterns mean.
const words = (alternatives: string) => new RegExp(`\\b(?:${alternatives})\\b`, "gi");

export const categoryTable: Record<Exclude<CategoryId, "other">, CategoryRule> = {
  ai: {
    topics: [
      "ai", "llm", "llms", "ai-agent", "ai-agents", "agent", "agents", "agentic-ai", "agentic-workflow",
      "multi-agent", "autonomous-agents", "agent-framework", "agent-orchestration", "mcp", "mcp-server",
      "model-context-protocol", "openai", "chatgpt", "claude", "claude-code", "anthropic", "codex", "gemini",
      "deepseek", "ollama", "local-llm", "local-ai", "rag", "ai-assistant", "ai-tools", "chatbot",
      "computer-use", "opencode", "openclaw", "whisper", "speech-to-text", "text-to-speech", "tts",
      "stable-diffusion", "gpt",
    ],
    words: words("llms?|ai|gpt|chatgpt|agents?|machine learning|neural"),
  },
  developer: {
    topics: [
      "developer-tools", "devtools", "cli", "command-line", "terminal", "terminal-emulator", "shell", "tui",
      "git", "github", "git-client", "api", "api-client", "ide", "editor", "code-editor", "xcode",
      "android-studio", "devops", "database", "sql", "database-client", "reverse-engineering",
      "package-manager", "homebrew", "debugging", "adb", "regex", "json", "http-client",
    ],
    words: words("developers?|terminal|git|ide|code editor|debugg\\w*|api client|database client"),
  },
  productivity: {
    topics: [
      "productivity", "note-taking", "notes", "notes-app", "markdown", "markdown-editor", "wiki",
      "knowledge-base", "knowledge-management", "pkm", "pdf", "pdf-viewer", "office", "todo", "todo-app",
      "task-manager", "calendar", "ocr", "translation", "translator", "time-tracking", "pomodoro",
      "habit-tracker", "whiteboard", "mind-map", "spreadsheet", "finance", "budget",
    ],
    words: words("notes?|to-?do|tasks?|calendar|pdf|productivity|markdown|knowledge|translat\\w*|budget"),
  },
  media: {
    topics: [
      "music", "music-player", "audio", "audio-player", "player", "video", "video-player", "youtube",
      "youtube-dl", "yt-dlp", "downloader", "video-downloader", "streaming", "spotify", "ffmpeg", "exoplayer",
      "media3", "mpv", "iptv", "podcast", "podcasts", "jellyfin", "plex", "recording", "screen-recorder",
      "video-editor", "subtitles", "lyrics", "equalizer",
    ],
    words: words("music|audio|video|player|youtube|stream\\w*|podcasts?|media"),
  },
  privacy: {
    topics: [
      "privacy", "security", "cybersecurity", "vpn", "wireguard", "openvpn", "proxy", "shadowsocks", "v2ray",
      "xray", "clash", "clash-meta", "mihomo", "sing-box", "trojan", "firewall", "encryption", "e2ee",
      "password-manager", "passwords", "2fa", "totp", "authenticator", "adblock", "ad-blocker", "dns", "tor",
      "anonymity", "pentesting", "antivirus",
    ],
    words: words("privacy|private|secur\\w*|vpn|proxy|encrypt\\w*|passwords?|ad-?block\\w*|firewall|tracking"),
  },
  system: {
    topics: [
      "utility", "utilities", "tools", "system", "system-monitor", "disk-cleaner", "cache-cleaner",
      "disk-space", "cleanup", "debloat", "tweaks", "optimization", "menu-bar", "menubar", "menubar-app",
      "menu-bar-app", "keyboard", "keyboard-shortcuts", "hotkeys", "wallpaper", "wallpaper-engine", "launcher",
      "file-manager", "file-explorer", "clipboard", "clipboard-manager", "window-manager", "screenshot",
      "backup", "shizuku", "root", "magisk", "battery", "uefi", "bootloader", "drivers", "installer",
      "launcher-app",
    ],
    words: words(
      "menu ?bar|clean\\w*|tweak\\w*|utilit\\w*|launcher|file manager|clipboard|window manag\\w*|screenshots?|wallpapers?|battery|system",
    ),
  },
  servers: {
    topics: [
      "homelab", "self-hosting", "home-assistant", "home-automation", "smart-home", "monitoring",
      "observability", "prometheus", "grafana", "dashboard", "homepage", "server", "docker-compose",
      "containers", "kubernetes", "virtualization", "qemu", "raspberry-pi", "nas", "analytics", "logging",
      "uptime", "status-page", "cms", "clickhouse", "postgresql",
    ],
    words: words(
      "self-?host\\w*|homelab|server|dashboard|monitor\\w*|home automation|container\\w*|kubernetes|virtual machines?",
    ),
  },
  network: {
    topics: [
      "rdp", "remote-desktop", "vnc", "ssh", "network", "networking", "network-monitoring", "mirroring",
      "screen-mirroring", "screen-sharing", "file-sharing", "file-transfer", "sync", "file-sync", "airdrop",
      "p2p", "torrent", "bittorrent", "download-manager", "wifi", "bluetooth", "kdeconnect", "remote-control",
    ],
    words: words(
      "remote|mirror\\w*|ssh|rdp|vnc|network\\w*|file (?:sharing|transfer)|share files|sync\\w*|torrents?|p2p",
    ),
  },
  communication: {
    topics: [
      "chat", "messaging", "messenger", "matrix", "telegram", "discord", "email", "email-client", "mail",
      "mastodon", "fediverse", "activitypub", "social", "social-network", "xmpp", "signal", "whatsapp", "irc",
      "reddit", "twitter", "bluesky", "voip", "notifications",
    ],
    words: words("chat|messag\\w*|e-?mail|social|telegram|discord|mastodon|fediverse|reddit"),
  },
  graphics: {
    topics: [
      "image", "images", "image-editor", "image-processing", "photo", "photos", "photography", "gallery",
      "camera", "drawing", "paint", "design", "design-tools", "figma", "svg", "icons", "3d", "blender",
      "animation", "color-picker", "pixel-art", "diagram",
    ],
    words: words("photos?|images?|gallery|camera|draw\\w*|design|paint\\w*|icons?|3d|diagrams?"),
  },
  reading: {
    topics: [
      "manga", "manga-reader", "comics", "comic", "ebook", "ebooks", "ebook-reader", "epub", "reader", "books",
      "kindle", "rss", "rss-reader", "feed-reader", "news", "read-later", "anime",
    ],
    words: words("manga|comics?|e-?books?|epub|readers?|rss|feeds?|news|anime"),
  },
  games: {
    topics: [
      "game", "games", "gaming", "emulator", "emulation", "retro", "retroarch", "minecraft", "steam",
      "game-launcher", "godot", "nintendo", "switch", "playstation", "xbox", "controller", "chess",
    ],
    words: words("games?|gaming|emulat\\w*|steam|minecraft|consoles?"),
  },
};

const SCORED_IDS = CATEGORY_IDS.filter((id): id is Exclude<CategoryId, "other"> => id !== "other");

export interface Classifiable {
  fullName: string;
  topics?: readonly string[] | null;
  description?: string | null;
}

const MEMO_LIMIT = 5000;

// The last answer per app, kept under the app's short name and checked against
// the texts it came from, so a key is never built from the whole description.
interface Remembered {
  topics: readonly string[] | null | undefined;
  description: string;
  answer: CategoryId[];
}
const memo = new Map<string, Remembered>();

// For each topic, the indexes into SCORED_IDS of the categories that list it
// (once per listing), so an app's few topics are looked up rather than every
// rule's list walked.
const byTopic = new Map<string, number[]>();
SCORED_IDS.forEach((id, index) => {
  for (const topic of categoryTable[id].topics) {
    const indexes = byTopic.get(topic);
    if (indexes) indexes.push(index);
    else byTopic.set(topic, [index]);
  }
});
const PATTERNS = SCORED_IDS.map((id) => categoryTable[id].words);

// Every word of a pattern begins at a word start of the text, so the first two
// characters there, ASCII letters in lower case, tell which patterns can match
// at all; only those are run. For each pair (first * 128 + second), the bits
// of the patterns with a word beginning so. A pattern whose words this cannot
// tell (a word shorter than two characters or starting with \w, syntax
// beyond plain letters, ?, * and (?:|)) has its bit in ALWAYS.
const PAIR_BITS = new Uint16Array(128 * 128);
let ALWAYS = 0;

type Many = "" | "?" | "*";
type Atom =
  | { kind: "char"; char: string; many: Many }
  | { kind: "other"; many: Many }
  | { kind: "group"; alternatives: Atom[][]; many: Many };

function parseAlternatives(source: string, from: number, closing: string): [Atom[][], number] {
  const alternatives: Atom[][] = [[]];
  let at = from;
  while (at < source.length && source[at] !== closing) {
    const char = source[at]!;
    let atom: Atom;
    if (char === "|") {
      alternatives.push([]);
      at++;
      continue;
    } else if (source.startsWith("(?:", at)) {
      const [inner, end] = parseAlternatives(source, at + 3, ")");
      if (source[end] !== ")") throw new Error("unclosed group");
      atom = { kind: "group", alternatives: inner, many: "" };
      at = end + 1;
    } else if (source.startsWith("\\w", at)) {
      atom = { kind: "other", many: "" };
      at += 2;
    } else if (/^[A-Za-z0-9 _-]$/.test(char)) {
      atom = { kind: "char", char: char.toLowerCase(), many: "" };
      at++;
    } else {
      throw new Error(`no pair for ${char}`);
    }
    const many = source[at];
    if (many === "?" || many === "*") {
      atom.many = many;
      at++;
    }
    alternatives[alternatives.length - 1]!.push(atom);
  }
  return [alternatives, at];
}

// The pairs a sequence can begin with; throws where it cannot tell.
function firstPairs(sequence: readonly Atom[], taken: string, into: Set<string>): void {
  if (taken.length === 2) {
    into.add(taken);
    return;
  }
  const [atom, ...rest] = sequence;
  if (!atom) throw new Error("word shorter than two characters");
  if (atom.many) firstPairs(rest, taken, into);
  if (atom.kind === "char") {
    if (!taken && !/^[a-z0-9_]$/.test(atom.char)) throw new Error("word starts with a non-word character");
    firstPairs(atom.many === "*" ? sequence : rest, taken + atom.char, into);
  } else if (atom.kind === "group" && atom.many === "") {
    for (const alternative of atom.alternatives) firstPairs([...alternative, ...rest], taken, into);
  } else {
    throw new Error("cannot tell");
  }
}

PATTERNS.forEach((pattern, index) => {
  const bit = 1 << index;
  const source = pattern.source;
  try {
    if (!source.startsWith("\\b(?:") || !source.endsWith(")\\b")) throw new Error("unknown frame");
    const [alternatives, end] = parseAlternatives(source.slice(5, -3), 0, "");
    if (end !== source.length - 8) throw new Error("unparsed rest");
    const pairs = new Set<string>();
    for (const alternative of alternatives) firstPairs(alternative, "", pairs);
    for (const pair of pairs) PAIR_BITS[pair.charCodeAt(0) * 128 + pair.charCodeAt(1)]! |= bit;
  } catch {
    ALWAYS |= bit;
  }
});

const isWordCode = (code: number) =>
  (code >= 97 && code <= 122) || (code >= 65 && code <= 90) || (code >= 48 && code <= 57) || code === 95;

// Bits of the patterns that can match somewhere in `text`. Without the "u"
// flag no character outside ASCII matches an ASCII one, whatever the case.
function candidatePatterns(text: string): number {
  let bits = ALWAYS;
  let previousIsWord = false;
  for (let at = 0; at < text.length - 1; at++) {
    const code = text.charCodeAt(at);
    const isWord = isWordCode(code);
    if (isWord && !previousIsWord) {
      const next = text.charCodeAt(at + 1);
      if (next < 128) bits |= PAIR_BITS[(code | (code <= 90 && code >= 65 ? 32 : 0)) * 128 + (next >= 65 && next <= 90 ? next | 32 : next)]!;
    }
    previousIsWord = isWord;
  }
  return bits;
}

// Adds the app's scores to `scores`, one slot per SCORED_IDS entry.
function addScores(app: Classifiable, scores: number[]): void {
  const topics = app.topics ?? [];
  const seen: string[] = [];
  for (const topic of topics) {
    const lower = topic.toLowerCase();
    if (seen.includes(lower)) continue;
    seen.push(lower);
    const indexes = byTopic.get(lower);
    if (indexes) for (const index of indexes) scores[index]! += 3;
  }
  const text = app.description ?? "";
  if (!text) return;
  const candidates = candidatePatterns(text);
  for (let index = 0; index < PATTERNS.length; index++) {
    if (!(candidates & (1 << index))) continue;
    // exec on the rule's own pattern: matchAll would copy it for every call.
    // Two different words are as many as count.
    const pattern = PATTERNS[index]!;
    let first: string | null = null;
    let found = 0;
    pattern.lastIndex = 0;
    for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
      const word = match[0].toLowerCase();
      if (first === null) {
        first = word;
        found = 1;
      } else if (word !== first) {
        found = 2;
        break;
      }
    }
    pattern.lastIndex = 0;
    scores[index]! += found;
  }
}

/** Scores every category for one app; exported for the threshold tests. */
export function scoreCategories(app: Classifiable): Map<CategoryId, number> {
  const scores = SCORED_IDS.map(() => 0);
  addScores(app, scores);
  return new Map(SCORED_IDS.map((id, index) => [id, scores[index]!]));
}

const sameTopics = (a: readonly string[] | null | undefined, b: readonly string[] | null | undefined) => {
  if (a === b) return true;
  const left = a ?? [];
  const right = b ?? [];
  return left.length === right.length && left.every((topic, i) => topic === right[i]);
};

export function classifyApp(app: Classifiable): CategoryId[] {
  const description = app.description ?? "";
  const known = memo.get(app.fullName);
  if (known && known.description === description && sameTopics(known.topics, app.topics)) return known.answer;

  const scores = SCORED_IDS.map(() => 0);
  addScores(app, scores);
  // The best and the runner-up, earlier categories first among equals.
  let best = -1;
  let second = -1;
  for (let index = 0; index < scores.length; index++) {
    const score = scores[index]!;
    if (score <= 0) continue;
    if (best < 0 || score > scores[best]!) {
      second = best;
      best = index;
    } else if (second < 0 || score > scores[second]!) {
      second = index;
    }
  }
  let answer: CategoryId[];
  if (best < 0) {
    answer = ["other"];
  } else {
    answer = [SCORED_IDS[best]!];
    if (second >= 0 && scores[second]! >= 0.6 * scores[best]!) answer.push(SCORED_IDS[second]!);
  }

  if (!known && memo.size > MEMO_LIMIT) memo.clear();
  memo.set(app.fullName, { topics: app.topics, description, answer });
  return answer;
}

export function classifierMemoSize(): number {
  return memo.size;
}
