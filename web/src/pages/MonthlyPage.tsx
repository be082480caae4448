import type { Actions } from "../appTypes";
import { ProjectGrid } from "../components/ProjectGrid";
import type { MonthlyStore } from "../hooks/useMonthly";

/** The newest held issue; issue and category choice come with the monthly refresh. */
export function MonthlyPage({ monthly, actions }: { monthly: MonthlyStore; actions: Actions }) {
  const issue = monthly.issues[0];
  if (!issue) return null;
  return (
    <>
      <div className="title-row">
        <h1>
          HelloGitHub 每月精选 <small>{issue.projects.length}</small>
        </h1>
      </div>
      <ProjectGrid projects={issue.projects} actions={actions} monthly={monthly} />
      <p className="note muted">项目来自《HelloGitHub》第 {issue.number} 期。月刊原文摘录按 CC BY-NC-ND 4.0 授权。</p>
    </>
  );
}
