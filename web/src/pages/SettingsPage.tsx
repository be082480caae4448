import { FolderOpen, Monitor, Moon, RefreshCw, Sun, type LucideIcon } from "lucide-react";
import { failureText } from "../bridge";
import { commands } from "../commands";
import type { SelfUpdateStore } from "../hooks/useSelfUpdate";
import type { Theme } from "../hooks/useTheme";
import { platformName } from "../lib/format";
import type { Machine } from "../types";

const THEMES: { value: Theme; label: string; icon: LucideIcon }[] = [
  { value: "system", label: "跟随系统", icon: Monitor },
  { value: "light", label: "浅色", icon: Sun },
  { value: "dark", label: "深色", icon: Moon },
];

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

export function SettingsPage({ machine, theme, onTheme, count, date, sync, syncing, notice }: SettingsProps) {
  return (
    <div className="settings">
      <h1>设置</h1>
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
        <button
          type="button"
          className="secondary"
          onClick={() => commands.reveal(null).catch((reason: unknown) => notice(failureText(reason)))}
        >
          <FolderOpen size={16} aria-hidden />
          打开文件夹
        </button>
      </section>
      <section className="setting">
        <div>
          <h2>应用目录</h2>
          <p className="muted selectable">
            {count} 个 {platformName(machine.platform)} 项目 · Palmcat 目录生成于 {date}
          </p>
        </div>
        <button type="button" className="secondary" disabled={syncing} onClick={sync}>
          <RefreshCw size={16} className={syncing ? "spin" : undefined} aria-hidden />
          {syncing ? "同步中…" : "同步目录"}
        </button>
      </section>
    </div>
  );
}
