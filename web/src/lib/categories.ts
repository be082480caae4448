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
const memo = new Map<string, CategoryId[]>();

// For each topic, the categories that list it (once per listing), so an app's
// few topics are looked up rather than every rule's list walked.
const byTopic = new Map<string, Exclude<CategoryId, "other">[]>();
for (const id of SCORED_IDS) {
  for (const topic of categoryTable[id].topics) {
    const ids = byTopic.get(topic);
    if (ids) ids.push(id);
    else byTopic.set(topic, [id]);
  }
}

/** Scores every category for one app; exported for the threshold tests. */
export function scoreCategories(app: Classifiable): Map<CategoryId, number> {
  const topics = new Set((app.topics ?? []).map((topic) => topic.toLowerCase()));
  const text = app.description ?? "";
  const scores = new Map<CategoryId, number>();
  for (const id of SCORED_IDS) scores.set(id, 0);
  for (const topic of topics) for (const id of byTopic.get(topic) ?? []) scores.set(id, scores.get(id)! + 3);
  if (!text) return scores;
  for (const id of SCORED_IDS) {
    // exec on the rule's own pattern: matchAll would copy it for every call.
    // Two different words are as many as count.
    const pattern = categoryTable[id].words;
    const matches = new Set<string>();
    pattern.lastIndex = 0;
    for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
      matches.add(match[0].toLowerCase());
      if (matches.size === 2) break;
    }
    pattern.lastIndex = 0;
    scores.set(id, scores.get(id)! + matches.size);
  }
  return scores;
}

export function classifyApp(app: Classifiable): CategoryId[] {
  const key = `${app.fullName} ${(app.topics ?? []).join(",")} ${app.description ?? ""}`;
  const known = memo.get(key);
  if (known) return known;

  const ranked = [...scoreCategories(app)]
    .filter(([, score]) => score > 0)
    .sort((a, b) => b[1] - a[1]);
  let answer: CategoryId[];
  const first = ranked[0];
  if (!first) {
    answer = ["other"];
  } else {
    answer = [first[0]];
    const second = ranked[1];
    if (second && second[1] >= 0.6 * first[1]) answer.push(second[0]);
  }

  if (memo.size > MEMO_LIMIT) memo.clear();
  memo.set(key, answer);
  return answer;
}

export function classifierMemoSize(): number {
  return memo.size;
}
