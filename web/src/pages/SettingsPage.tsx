import { ArrowUpRight, FolderOpen, Monitor, Moon, RefreshCw, Sun, type LucideIcon } from "lucide-react";
import { failureText } from "../bridge";
import { commands } from "../commands";
import { UpdatePanel } from "../components/UpdatePanel";
import { CATALOG_LICENSE } from "../data/catalogLicense";
import type { SelfUpdateStore } from "../hooks/useSelfUpdate";
import type { Theme } from "../hooks/useTheme";
import { platformName } from "../lib/format";
import { mirrorHost } from "../lib/hosts";
import { APP_VERSION } from "../lib/selfUpdate";
import type { Machine } from "../types";
import "./SettingsPage.css";

const THEMES: { value: Theme; label: string; icon: LucideIcon }[] = [
  { value: "system", label: "跟随系统", icon: Monitor },
  { value: "light", label: "浅色", icon: Sun },
  { value: "dark", label: "深色", icon: Moon },
];

const CATALOG_REPO = "Kiln-Orchard/palmcat";

interface SettingsProps {
  update: SelfUpdateStore;
  machine: Machine;
  theme: Theme;
  onTheme: (theme: Theme) => void;
  count: number;
  date: string;
  sync: () => void;
  syncing: boolean;
  notice: (text: string) => void;
}

export function SettingsPage({ update, machine, theme, onTheme, count, date, sync, syncing, notice }: SettingsProps) {
  const failed = (reason: unknown) => notice(failureText(reason));
  const system = platformName(machine.platform);
  return (
    <div className="settings">
      <h1>设置</h1>
      <UpdatePanel state={update} notice={notice} />
      <section className="setting">
        <h2>外观</h2>
        <div className="segmented" role="group" aria-label="外观">
          {THEMES.map(({ value, label, icon: Icon }) => (
            <button key={value} type="button" aria-pressed={theme === value} onClick={() => onTheme(value)}>
              <Icon size={16} aria-hidden />
              {label}
            </button>
          ))}
        </div>
      </section>
      <section className="setting">
        <div>
          <h2>下载位置</h2>
          <p className="muted selectable">{machine.directory}</p>
        </div>
        <button type="button" className="secondary" onClick={() => commands.reveal(null).catch(failed)}>
          <FolderOpen size={16} aria-hidden />
          打开文件夹
        </button>
      </section>
      <section className="setting">
        <div>
          <h2>应用目录</h2>
          <p className="muted selectable">
            {count} 个 {system} 项目 · Palmcat 目录生成于 {date}
          </p>
        </div>
        <button type="button" className="secondary" disabled={syncing} onClick={sync}>
          <RefreshCw size={16} className={syncing ? "spin" : undefined} aria-hidden />
          {syncing ? "同步中…" : "同步目录"}
        </button>
      </section>
      <section className="about">
        <img src="/zarnix.svg" alt="" width={52} height={52} draggable={false} />
        <div className="about-text">
          <h2>Zarnix</h2>
          <p className="muted">
            版本 {APP_VERSION} · {system} {machine.arch}
          </p>
          <p>
            应用目录来自{" "}
            <button type="button" className="link" onClick={() => commands.openGithub(CATALOG_REPO, false).catch(failed)}>
              Palmcat <ArrowUpRight size={15} aria-hidden />
            </button>{" "}
            和 Scoop。应用图标、截图和软件归各自的权利人所有。
          </p>
          <p>「每月精选」内置《HelloGitHub》第 105 至 124 期，每天检查新刊并缓存图标和中文简介。月刊摘录按 CC BY-NC-ND 4.0 授权。项目图标和头像归各自权利人所有。</p>
          <p>收藏与下载记录保存在本机。热门排行会定时从 GitHub 更新星标，打开详情时会读取项目说明和发行信息。</p>
          <p>
            {"项目介绍优先显示作者提供的中文版。只有你主动翻译时，Zarnix 才会把待翻译的 README 正文发送给哔哩哔哩的 Index-Translate-35B-A3B。译文保存在本机，可随时切回原文。"}
          </p>
          <p>
            {"默认从 GitHub 直连下载。仅当你选择「镜像下载」时，Zarnix 才会向第三方 "}
            <span className="host">{mirrorHost}</span>
            {" 请求该文件。应用内会自动校验镜像文件，使用复制的链接下载时请自行核对校验值。安装前请核对发布者及数字签名。"}
          </p>
          <details>
            <summary>开源许可</summary>
            <p className="notes">{CATALOG_LICENSE}</p>
          </details>
        </div>
      </section>
    </div>
  );
}
