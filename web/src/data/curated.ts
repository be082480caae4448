// Chinese titles, summaries and categories for well-known apps, keyed by the
// exact repository name. Eight rows are macOS apps, kept for the catalogue's
// other platforms.
import type { CategoryId } from "../lib/categories";

export interface CuratedApp {
  title: string;
  summary: string;
  category: CategoryId;
}

export const curatedApps: Record<string, CuratedApp> = {
  // system
  "microsoft/PowerToys": { title: "PowerToys", summary: "微软出品的 Windows 效率工具集", category: "system" },
  "Flow-Launcher/Flow.Launcher": { title: "Flow Launcher", summary: "快速搜索文件和启动应用的启动器", category: "system" },
  "ShareX/ShareX": { title: "ShareX", summary: "截图、录屏和一键分享", category: "system" },
  "ramensoftware/windhawk": { title: "Windhawk", summary: "用模组定制任务栏和系统界面", category: "system" },
  "Open-Shell/Open-Shell-Menu": { title: "Open-Shell", summary: "找回经典样式的开始菜单", category: "system" },
  "lively-community/lively": { title: "Lively Wallpaper", summary: "把视频和网页设为动态桌面壁纸", category: "system" },
  "valinet/ExplorerPatcher": { title: "ExplorerPatcher", summary: "调整任务栏和资源管理器的外观与行为", category: "system" },
  "QL-Win/QuickLook": { title: "QuickLook", summary: "按空格键快速预览文件", category: "system" },
  "pbatard/rufus": { title: "Rufus", summary: "快速制作系统启动 U 盘", category: "system" },
  "hluk/CopyQ": { title: "CopyQ", summary: "保存和搜索剪贴板历史", category: "system" },
  "exelban/stats": { title: "Stats", summary: "在 macOS 菜单栏查看系统状态", category: "system" },
  "p0deje/Maccy": { title: "Maccy", summary: "轻量的 macOS 剪贴板管理器", category: "system" },
  "jordanbaird/Ice": { title: "Ice", summary: "整理和隐藏 macOS 菜单栏图标", category: "system" },
  "rxhanson/Rectangle": { title: "Rectangle", summary: "用快捷键在 macOS 上排列窗口", category: "system" },
  // developer
  "microsoft/terminal": { title: "Windows Terminal", summary: "支持多标签和分屏的现代终端", category: "developer" },
  "microsoft/vscode": { title: "Visual Studio Code", summary: "轻快而强大的代码编辑器", category: "developer" },
  "desktop/desktop": { title: "GitHub Desktop", summary: "图形化管理 Git 仓库和提交", category: "developer" },
  "Kong/insomnia": { title: "Insomnia", summary: "调试 REST 和 GraphQL 接口", category: "developer" },
  "usebruno/bruno": { title: "Bruno", summary: "离线优先的接口调试工具", category: "developer" },
  "dbeaver/dbeaver": { title: "DBeaver", summary: "支持多种数据库的通用管理工具", category: "developer" },
  "beekeeper-studio/beekeeper-studio": { title: "Beekeeper Studio", summary: "简洁易用的 SQL 编辑器和数据库客户端", category: "developer" },
  "wez/wezterm": { title: "WezTerm", summary: "GPU 加速、可编程配置的终端", category: "developer" },
  "git-for-windows/git": { title: "Git for Windows", summary: "在 Windows 上使用 Git 和 Bash", category: "developer" },
  "notepad-plus-plus/notepad-plus-plus": { title: "Notepad++", summary: "小巧快速的文本和代码编辑器", category: "developer" },
  "CodeEditApp/CodeEdit": { title: "CodeEdit", summary: "原生 macOS 代码编辑器", category: "developer" },
  // productivity
  "siyuan-note/siyuan": { title: "思源笔记", summary: "本地优先的个人知识管理工具", category: "productivity" },
  "marktext/marktext": { title: "MarkText", summary: "所见即所得的 Markdown 编辑器", category: "productivity" },
  "logseq/logseq": { title: "Logseq", summary: "以大纲和双向链接整理笔记", category: "productivity" },
  "laurent22/joplin": { title: "Joplin", summary: "支持同步和加密的开源笔记", category: "productivity" },
  "vnotex/vnote": { title: "VNote", summary: "专注 Markdown 的笔记软件", category: "productivity" },
  "AppFlowy-IO/AppFlowy": { title: "AppFlowy", summary: "可自托管的笔记、文档与项目管理工具", category: "productivity" },
  "pdfarranger/pdfarranger": { title: "PDF Arranger", summary: "合并、拆分和重排 PDF 页面", category: "productivity" },
  "zotero/zotero": { title: "Zotero", summary: "收集、整理和引用研究文献", category: "productivity" },
  "glushchenko/fsnotes": { title: "FSNotes", summary: "macOS 上的纯文本 Markdown 笔记", category: "productivity" },
  // network
  "rustdesk/rustdesk": { title: "RustDesk", summary: "可自建服务器的远程桌面", category: "network" },
  "localsend/localsend": { title: "LocalSend", summary: "局域网内跨设备互传文件", category: "network" },
  "GopeedLab/gopeed": { title: "Gopeed", summary: "支持多协议的高速下载器", category: "network" },
  "Genymobile/scrcpy": { title: "scrcpy", summary: "在电脑上显示并控制安卓手机", category: "network" },
  "qbittorrent/qBittorrent": { title: "qBittorrent", summary: "无广告的 BT 下载客户端", category: "network" },
  "Lakr233/NotchDrop": { title: "NotchDrop", summary: "把刘海变成 macOS 上的文件中转站", category: "network" },
  // media
  "obsproject/obs-studio": { title: "OBS Studio", summary: "录屏和直播推流", category: "media" },
  "team-spotube/spotube": { title: "Spotube", summary: "无需付费账号的开源音乐客户端", category: "media" },
  "pear-devs/pear-desktop": { title: "Pear Desktop", summary: "带歌词和插件的桌面音乐播放器", category: "media" },
  "HandBrake/HandBrake": { title: "HandBrake", summary: "把视频转换为常用格式", category: "media" },
  "iina/iina": { title: "IINA", summary: "为 macOS 设计的现代视频播放器", category: "media" },
  // games
  "PrismLauncher/PrismLauncher": { title: "Prism Launcher", summary: "管理游戏实例、模组和整合包", category: "games" },
  "PCSX2/pcsx2": { title: "PCSX2", summary: "在电脑上运行 PS2 游戏的模拟器", category: "games" },
  "JosefNemec/Playnite": { title: "Playnite", summary: "把各平台的游戏集中到一个游戏库", category: "games" },
  // one each
  "Bin-Huang/chatbox": { title: "Chatbox", summary: "连接多种大模型的桌面 AI 客户端", category: "ai" },
  "netdata/netdata": { title: "Netdata", summary: "实时监控系统与服务性能", category: "servers" },
  "FreeCAD/FreeCAD": { title: "FreeCAD", summary: "参数化三维建模与工程制图", category: "graphics" },
  "brave/brave-browser": { title: "Brave", summary: "注重隐私保护的网页浏览器", category: "privacy" },
  "Foundry376/Mailspring": { title: "Mailspring", summary: "统一管理多个邮箱", category: "communication" },
  "troyeguo/koodo-reader": { title: "Koodo Reader", summary: "跨平台的电子书阅读器", category: "reading" },
};
