import { ExternalLink, PackageOpen, SearchX } from "lucide-react";
import "./EmptyState.css";

interface EmptyStateProps {
  title: string;
  detail: string;
  action?: () => void;
  search?: boolean;
}

export function EmptyState({ title, detail, action, search = false }: EmptyStateProps) {
  const Icon = search ? SearchX : PackageOpen;
  return (
    <div className="empty">
      <Icon size={48} strokeWidth={1.5} aria-hidden className="empty-icon" />
      <h2>{title}</h2>
      <p>{detail}</p>
      {action ? (
        <button type="button" className="primary" onClick={action}>
          浏览应用 <ExternalLink size={16} aria-hidden />
        </button>
      ) : null}
    </div>
  );
}
