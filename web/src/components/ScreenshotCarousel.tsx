import { ChevronLeft, ChevronRight } from "lucide-react";
import { useState } from "react";
import { isAllowedImageUrl } from "../lib/images";
import { shownScreens } from "../lib/packagePanel";
import "./ScreenshotCarousel.css";

/** The app's screenshots one at a time; pictures that fail to load drop out. */
export function ScreenshotCarousel({ urls }: { urls: readonly unknown[] }) {
  const [position, setPosition] = useState(0);
  const [failed, setFailed] = useState<ReadonlySet<string>>(new Set());
  const [expanded, setExpanded] = useState(false);

  const shown = shownScreens(urls, failed, isAllowedImageUrl);
  if (shown.length === 0) return null;
  const count = shown.length;
  const at = position % count;
  const url = shown[at]!;

  return (
    <section className="screens">
      <div className="screens-head">
        <h2>应用截图</h2>
        {count > 1 ? (
          <div className="screens-nav">
            <button type="button" className="icon-button" aria-label="上一张" onClick={() => setPosition((at - 1 + count) % count)}>
              <ChevronLeft size={18} aria-hidden />
            </button>
            <span className="muted">
              {at + 1} / {count}
            </span>
            <button type="button" className="icon-button" aria-label="下一张" onClick={() => setPosition((at + 1) % count)}>
              <ChevronRight size={18} aria-hidden />
            </button>
          </div>
        ) : null}
      </div>
      <button
        type="button"
        className={`preview${expanded ? " expanded" : ""}`}
        title={expanded ? "收起截图" : "放大截图"}
        onClick={() => setExpanded((open) => !open)}
      >
        <img
          key={url}
          src={url}
          referrerPolicy="no-referrer"
          alt={`应用截图 ${at + 1}`}
          draggable={false}
          onError={() => setFailed((list) => new Set(list).add(url))}
        />
      </button>
    </section>
  );
}
