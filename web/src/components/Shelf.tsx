import { ChevronRight } from "lucide-react";
import type { ReactNode } from "react";
import "./Shelf.css";

export function Shelf({ title, action, children }: { title: string; action?: () => void; children: ReactNode }) {
  return (
    <section className="shelf">
      <div className="shelf-head">
        <h2>{title}</h2>
        {action ? (
          <button type="button" className="link" onClick={action}>
            查看全部 <ChevronRight size={16} aria-hidden />
          </button>
        ) : null}
      </div>
      {children}
    </section>
  );
}
