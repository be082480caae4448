import { ChevronDown } from "lucide-react";
import { memo, type Ref, useId, useState } from "react";
import { useMoreFocus } from "../hooks/useMoreFocus";
import { useStaged } from "../hooks/useStaged";
import type { Actions } from "../appTypes";
import type { MonthlyStore } from "../hooks/useMonthly";
import type { MonthlyProject } from "../lib/search";
import { AppIcon } from "./AppIcon";
import { Shelf } from "./Shelf";
import "./tiles.css";

interface ProjectGridProps {
  projects: readonly MonthlyProject[];
  actions: Actions;
  monthly: MonthlyStore;
  showIssue?: boolean;
  ref?: Ref<HTMLDivElement>;
}

export function ProjectGrid({ projects, actions, monthly, showIssue = false, ref }: ProjectGridProps) {
  return (
    <div ref={ref} className="projects">
      {projects.map((project) => (
        <ProjectTile
          key={project.repo}
          project={project}
          actions={actions}
          webp={monthly.icons[project.repo.toLowerCase()]}
          visit={monthly.visit}
          showIssue={showIssue}
        />
      ))}
    </div>
  );
}

// Drawn again only when its own inputs change (the monthly store is a new
// object on every draw of the shell).
const ProjectTile = memo(function ProjectTile({ project, actions, webp, visit, showIssue }: {
  project: MonthlyProject;
  actions: Actions;
  webp: string | undefined;
  visit: MonthlyStore["visit"];
  showIssue: boolean;
}) {
  const describedBy = useId();
  const [owner = "", name = project.repo] = project.repo.split("/");
  const item = project.item;
  const title = item?.title ?? name;
  const iconItem = item ?? { fullName: project.repo, title: name };
  return (
    <button
      type="button"
      className="project"
      aria-label={item ? `查看应用 ${item.title}` : `在 GitHub 打开 ${project.repo}`}
      aria-describedby={describedBy}
      data-tip={`${project.repo}\n${project.description}`}
      onClick={() => (item ? actions.open(item) : visit(project.number, project.repo))}
    >
      <AppIcon item={iconItem} webp={webp} />
      <span className="tile-text">
        <strong>{title}</strong>
        <span className="meta">{`${showIssue ? `第 ${project.number} 期 · ` : ""}${project.category} · ${owner}`}</span>
        <span id={describedBy} className="project-description">
          {project.description}
        </span>
      </span>
      {/* The arrow is the badge's ::after, one element fewer per tile. */}
      <span className={item ? "project-badge to-app" : "project-badge to-github"}>{item ? "详情" : "GitHub"}</span>
    </button>
  );
});

const PAGE = 36;
const projectKey = (project: MonthlyProject) => project.repo;

/**
 * `text` is the search text: a new one shows the first page again. Until
 * `settled`, a new list of projects draws at most `budget` tiles that were
 * not on the page (see useStaged).
 */
export function MonthlySearchShelf({ projects, actions, monthly, text, budget, settled }: {
  projects: readonly MonthlyProject[];
  actions: Actions;
  monthly: MonthlyStore;
  text: string;
  budget: number;
  settled: boolean;
}) {
  // Kept with the text it was counted for, so the tiles of the projects that
  // still match stay in place while the text changes.
  const [more, setMore] = useState({ text, shown: PAGE });
  const shown = more.text === text ? more.shown : PAGE;
  const setShown = (next: (n: number) => number) => setMore({ text, shown: next(shown) });
  const tiles = useStaged(projects, shown, projectKey, budget, settled);
  const focus = useMoreFocus(tiles.count);
  return (
    <Shelf title={`HelloGitHub 每月精选 · ${projects.length}`}>
      <ProjectGrid ref={focus.grid} projects={projects.slice(0, tiles.count)} actions={actions} monthly={monthly} showIssue />
      {projects.length > shown ? (
        <button type="button" className="secondary more" onClick={() => focus.more(() => setShown((n) => n + PAGE))}>
          加载更多项目 <ChevronDown size={16} aria-hidden />
        </button>
      ) : null}
    </Shelf>
  );
}
