import { ChevronDown, Languages, LoaderCircle, RotateCw } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { failureText } from "../bridge";
import { commands } from "../commands";
import type { DisplayItem } from "../lib/catalog";
import type { Platform, Readme, ReleaseInfo } from "../types";
import { usageGuides } from "./guides";
import { analyzeReadme, isLongReadme, planTranslationBatches, translationMapper } from "./readme";
import { ReadmeMarkdown } from "./ReadmeMarkdown";

export interface ProjectInfoProps {
  platform: Platform;
  item: DisplayItem;
  result: ReleaseInfo | null;
  shots: ReactNode;
}

const TRANSLATION_MODEL = "Index-Translate-35B-A3B";

/** The project panel of the detail dialog, loaded on first use as its own module. */
export default function ProjectInfo({ item, result, shots }: ProjectInfoProps) {
  const repo = item.fullName;
  const [doc, setDoc] = useState<Readme | null>(null);
  const [loadError, setLoadError] = useState("");
  const [attempt, setAttempt] = useState(0);
  const [expanded, setExpanded] = useState(false);
  const [changelogTab, setChangelogTab] = useState(false);
  const [showTranslation, setShowTranslation] = useState(false);
  const [translating, setTranslating] = useState(false);
  const [translateError, setTranslateError] = useState("");
  const controller = useRef<AbortController | null>(null);
  const panel = useRef<HTMLElement>(null);

  const stop = useCallback(() => {
    controller.current?.abort();
    controller.current = null;
    setTranslating(false);
  }, []);

  useEffect(() => {
    let live = true;
    setLoadError("");
    setDoc(null);
    setTranslateError("");
    setShowTranslation(false);
    setTranslating(false);
    commands.readme(repo).then(
      (answer) => {
        if (!live) return;
        setDoc(answer);
        setShowTranslation(Object.keys(answer.translations).length > 0);
      },
      (reason: unknown) => {
        if (live) setLoadError(failureText(reason));
      },
    );
    return () => {
      live = false;
      controller.current?.abort();
      controller.current = null;
    };
  }, [repo, attempt]);

  const text = doc?.text;
  const path = doc?.path;
  const translations = doc?.translations;
  const analysis = useMemo(
    () => (text === undefined || path === undefined ? null : analyzeReadme(text, path, repo)),
    [repo, text, path],
  );
  const total = analysis?.ranges.length ?? 0;
  const batches = useMemo(
    () => (analysis && translations ? planTranslationBatches(analysis.ranges, translations) : []),
    [analysis, translations],
  );
  const done = total - batches.reduce((sum, batch) => sum + batch.length, 0);
  // Multiplied first: 29 / 50 * 100 is a hair under 58 in floating point.
  const progress = total > 0 ? Math.floor((done * 100) / total) : 0;
  const mapper = useMemo(
    () => (showTranslation && done > 0 && analysis && translations ? translationMapper(analysis, translations) : undefined),
    [showTranslation, done, analysis, translations],
  );
  const notes = result?.notes ?? "";
  const changelogShown = changelogTab && notes !== "";
  const long = text !== undefined && isLongReadme(text);

  const translate = async () => {
    if (!doc || controller.current || batches.length === 0) return;
    const run = new AbortController();
    controller.current = run;
    setTranslating(true);
    setTranslateError("");
    setShowTranslation(true);
    const { revision } = doc;
    try {
      for (const batch of batches) {
        const answer = await commands.translateReadme(repo, revision, batch);
        if (run.signal.aborted) return;
        setDoc((current) =>
          current && current.revision === revision
            ? { ...current, translations: { ...current.translations, ...answer } }
            : current,
        );
      }
    } catch (reason) {
      if (run.signal.aborted) return;
      setTranslateError(failureText(reason));
    }
    if (controller.current === run) stop();
  };

  const choose = (changelog: boolean) => {
    if (changelog === changelogShown) return;
    if (panel.current) panel.current.scrollTop = 0;
    if (changelog) stop();
    setChangelogTab(changelog);
  };

  const toggleExpanded = () => {
    if (expanded) panel.current?.scrollIntoView({ block: "nearest" });
    setExpanded(!expanded);
  };

  const guides = usageGuides[repo] ?? (item.description && item.summary !== item.description ? [item.description] : []);

  return (
    <section ref={panel} className="project-info">
      <div className="tabs doc-switch">
        <button type="button" aria-pressed={!changelogShown} onClick={() => choose(false)}>
          项目介绍
        </button>
        {notes ? (
          <button type="button" aria-pressed={changelogShown} onClick={() => choose(true)}>
            更新日志
          </button>
        ) : null}
      </div>
      {changelogShown && result ? (
        <>
          <p className="doc-source">
            {result.tag} · {result.published.slice(0, 10)}
          </p>
          <ReadmeMarkdown text={notes} repo={repo} path="README.md" />
        </>
      ) : (
        <>
          {guides.map((paragraph) => (
            <p key={paragraph} className="guide">
              {paragraph}
            </p>
          ))}
          {shots}
          <div className="doc-source inline">
            <span>
              GitHub · {doc?.path ?? "README"}
              {analysis?.chinese ? " · 作者中文版" : ""}
              {doc?.stale ? " · 离线缓存" : ""}
            </span>
            {total > 0 ? (
              <span className="doc-translation">
                {translating ? (
                  <>
                    <span className="translate-status" role="status">
                      <LoaderCircle size={14} className="spin" aria-hidden />
                      正在翻译 {progress}%
                    </span>
                    <button type="button" className="link" onClick={stop}>
                      暂停
                    </button>
                  </>
                ) : null}
                {!translating && done < total ? (
                  <button
                    type="button"
                    className="link"
                    title="仅将待翻译的 README 正文发送至哔哩哔哩，译文保存在本机"
                    onClick={translate}
                  >
                    <Languages size={14} aria-hidden />
                    {translateError ? "重试翻译" : done > 0 ? `继续翻译（${progress}%）` : "翻译成中文"}
                  </button>
                ) : null}
                {!translating && (done < total || showTranslation) ? (
                  <span className="provider" title={TRANSLATION_MODEL}>
                    {done === total ? "哔哩哔哩机器翻译" : "由哔哩哔哩提供"}
                  </span>
                ) : null}
                {done > 0 ? (
                  <button type="button" className="link" onClick={() => setShowTranslation(!showTranslation)}>
                    {showTranslation ? "查看原文" : "查看译文"}
                  </button>
                ) : null}
                {translateError ? (
                  <span className="error" role="alert">
                    {translateError}
                  </span>
                ) : null}
              </span>
            ) : null}
          </div>
          {loadError ? (
            <div className="doc-status">
              <span>{loadError}</span>
              <button type="button" className="secondary" onClick={() => setAttempt(attempt + 1)}>
                <RotateCw size={16} aria-hidden />
                重试
              </button>
            </div>
          ) : doc ? (
            <>
              <div className={long && !expanded ? "doc-preview" : "doc-full"}>
                <ReadmeMarkdown text={doc.text} repo={repo} path={doc.path} mapText={mapper} />
              </div>
              {long ? (
                <button type="button" className="link expand-doc" aria-expanded={expanded} onClick={toggleExpanded}>
                  {expanded ? "收起说明" : "展开项目说明"}
                  <ChevronDown size={16} aria-hidden className={expanded ? "turned" : undefined} />
                </button>
              ) : null}
              {doc.truncated && expanded ? (
                <p className="hint">说明较长，仅显示前 64,000 个字符。完整内容可在仓库阅读。</p>
              ) : null}
            </>
          ) : (
            <div className="doc-status" role="status">
              <LoaderCircle size={16} className="spin" aria-hidden />
              正在读取项目说明…
            </div>
          )}
        </>
      )}
    </section>
  );
}
