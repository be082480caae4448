import { BookOpen, ExternalLink, RefreshCw, SlidersHorizontal } from "lucide-react";
import { useState } from "react";
import type { Actions } from "../appTypes";
import { ProjectGrid } from "../components/ProjectGrid";
import type { MonthlyStore } from "../hooks/useMonthly";
import { effectiveCategory, issueCategories, projectsOf, shownIssue } from "../lib/monthly";
import "./MonthlyPage.css";

export function MonthlyPage({ monthly, actions }: { monthly: MonthlyStore; actions: Actions }) {
  const [chosenIssue, setChosenIssue] = useState<number | null>(null);
  const [chosenCategory, setChosenCategory] = useState("");
  const issue = shownIssue(monthly.issues, chosenIssue);
  const categories = issueCategories(issue);
  const category = effectiveCategory(issue, chosenCategory);
  const projects = projectsOf(issue, category);

  const chooseIssue = (number: number) => {
    setChosenIssue(number);
    setChosenCategory("");
  };

  return (
    <>
      <div className="title-row">
        <h1>
          HelloGitHub 每月精选 <small>{projects.length}</small>
        </h1>
        <div className="monthly-status">
          {monthly.warning ? (
            <span role="status" className="muted small">
              {monthly.warning}
            </span>
          ) : null}
          <button type="button" className="link" disabled={monthly.busy} onClick={() => monthly.refresh(true)}>
            <RefreshCw size={15} className={monthly.busy ? "spin" : undefined} aria-hidden />
            {monthly.busy ? "正在刷新…" : "刷新月刊"}
          </button>
        </div>
      </div>
      {issue ? (
        <>
          <div className="filters">
            <label className="select">
              <BookOpen size={16} aria-hidden />
              <select aria-label="月刊期号" value={issue.number} onChange={(event) => chooseIssue(Number(event.target.value))}>
                {monthly.issues.map(({ number }) => (
                  <option key={number} value={number}>
                    第 {number} 期
                  </option>
                ))}
              </select>
            </label>
            <label className="select">
              <SlidersHorizontal size={16} aria-hidden />
              <select aria-label="月刊分类" value={category} onChange={(event) => setChosenCategory(event.target.value)}>
                <option value="">全部分类</option>
                {categories.map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))}
              </select>
            </label>
            <button type="button" className="link read-issue" onClick={() => monthly.visit(issue.number)}>
              阅读原文 <ExternalLink size={15} aria-hidden />
            </button>
          </div>
          <ProjectGrid projects={projects} actions={actions} monthly={monthly} />
          <p className="note muted">项目来自《HelloGitHub》第 {issue.number} 期。月刊原文摘录按 CC BY-NC-ND 4.0 授权。</p>
        </>
      ) : null}
    </>
  );
}
