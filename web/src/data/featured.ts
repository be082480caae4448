// The start page's carousel and pick list.
import type { Platform } from "../types";

export const MUSIC_PLAYER = "lyswhut/lx-music-desktop";

export interface FeaturedApp {
  repo: string;
  banner: string;
  tagline: string;
}

export const featuredApps: readonly FeaturedApp[] = [
  { repo: "lively-community/lively", banner: "/lively.webp", tagline: "把喜欢的视频、动图或网页变成动态桌面。" },
  { repo: "microsoft/PowerToys", banner: "/power.webp", tagline: "从窗口分区到屏幕取色，让常用操作更顺手。" },
  { repo: MUSIC_PLAYER, banner: "/music.webp", tagline: "用简洁的桌面播放器听歌、看歌词、收藏歌单。" },
];

export const pickLists: Partial<Record<Platform, readonly string[]>> = {
  windows: [
    "microsoft/PowerToys",
    "rustdesk/rustdesk",
    "siyuan-note/siyuan",
    "Flow-Launcher/Flow.Launcher",
    "GopeedLab/gopeed",
    MUSIC_PLAYER,
    "microsoft/terminal",
    "Genymobile/scrcpy",
    "team-spotube/spotube",
    "localsend/localsend",
    "ShareX/ShareX",
    "obsproject/obs-studio",
    "FreeCAD/FreeCAD",
    "pbatard/rufus",
    "marktext/marktext",
  ],
};

export const LIST_TITLES = {
  apps: "全部应用",
  charts: "热门排行",
  picks: "精选应用",
  recent: "近期活跃",
  search: "搜索结果",
} as const;
