import { EmptyState } from "../components/EmptyState";
import type { DisplayItem } from "../lib/catalog";
import type { Platform, ReleaseInfo } from "../types";
import type { ReactNode } from "react";

export interface ProjectInfoProps {
  platform: Platform;
  item: DisplayItem;
  result: ReleaseInfo | null;
  shots: ReactNode;
}

/** The project panel of the detail dialog, loaded on first use as its own module. */
export default function ProjectInfo({ item, shots }: ProjectInfoProps) {
  return (
    <section className="project-info">
      {shots}
      <EmptyState title="项目介绍" detail={item.description || item.summary} />
    </section>
  );
}
