import { ArrowRight, ChevronLeft, ChevronRight } from "lucide-react";
import { useRef, useState } from "react";
import type { Actions } from "../appTypes";
import { featuredApps } from "../data/featured";
import type { DisplayItem } from "../lib/catalog";
import "./FeatureCarousel.css";

export function FeatureCarousel({ index, actions }: { index: ReadonlyMap<string, DisplayItem>; actions: Actions }) {
  const entries = featuredApps.flatMap((entry) => {
    const item = index.get(entry.repo);
    return item ? [{ ...entry, item }] : [];
  });
  const [position, setPosition] = useState(0);
  // The banner shown first is simply there; from the first change of entry on,
  // each new one fades in.
  const first = useRef<string | null>(null);
  const changed = useRef(false);
  if (entries.length === 0) return null;

  const count = entries.length;
  const shown = ((position % count) + count) % count;
  const current = entries[shown]!;
  first.current ??= current.banner;
  if (current.banner !== first.current) changed.current = true;
  return (
    <section className="carousel" aria-label="编辑推荐" aria-roledescription="轮播图">
      <div
        key={current.banner}
        className={changed.current ? "banner fade" : "banner"}
        style={{ backgroundImage: `url("${current.banner}")` }}
      />
      <div className="carousel-text" aria-live="polite">
        <h2>{current.item.title}</h2>
        <p>{current.tagline}</p>
        <button type="button" className="white" onClick={() => actions.open(current.item)}>
          查看详情 <ArrowRight size={16} aria-hidden />
        </button>
      </div>
      {count > 1 ? (
        <>
          <div className="dots">
            {entries.map((entry, i) => (
              <button
                key={entry.repo}
                type="button"
                className={i === shown ? "dot current" : "dot"}
                aria-label={`展示 ${entry.item.title}`}
                aria-current={i === shown ? "true" : undefined}
                onClick={() => setPosition(i)}
              />
            ))}
          </div>
          <div className="carousel-arrows">
            <button type="button" className="round" aria-label="上一项推荐" onClick={() => setPosition((shown - 1 + count) % count)}>
              <ChevronLeft size={18} aria-hidden />
            </button>
            <button type="button" className="round" aria-label="下一项推荐" onClick={() => setPosition((shown + 1) % count)}>
              <ChevronRight size={18} aria-hidden />
            </button>
          </div>
        </>
      ) : null}
    </section>
  );
}
