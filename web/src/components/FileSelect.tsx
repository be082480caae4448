import { useLayoutEffect, useRef, useState } from "react";
import { middleCut, sharedStart } from "../lib/packagePanel";
import type { AssetView } from "../types";

interface FileSelectProps {
  assets: readonly AssetView[];
  file: string;
  disabled: boolean;
  onChange: (file: string) => void;
}

/**
 * The release files as a selection list. The files of one release often share
 * a long beginning, so a name too long for the list is cut in the middle and
 * keeps what tells it apart.
 */
export function FileSelect({ assets, file, disabled, onChange }: FileSelectProps) {
  const select = useRef<HTMLSelectElement>(null);
  const [labels, setLabels] = useState<readonly string[] | null>(null);

  useLayoutEffect(() => {
    const element = select.current;
    const context = element ? document.createElement("canvas").getContext("2d") : null;
    if (!element || !context) return;
    const fit = () => {
      const style = getComputedStyle(element);
      context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      // The padding holds the arrow too.
      const room = element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const shared = sharedStart(assets.map((asset) => asset.name));
      const next = assets.map((asset) => middleCut(asset.name, (text) => context.measureText(text).width <= room, shared));
      setLabels((old) => (old && old.length === next.length && old.every((label, i) => label === next[i]) ? old : next));
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(fit);
    observer.observe(element);
    return () => observer.disconnect();
  }, [assets]);

  return (
    <select
      ref={select}
      aria-label="选择发布文件"
      title={file}
      value={file}
      disabled={disabled}
      onChange={(event) => onChange(event.target.value)}
    >
      {assets.map((entry, i) => (
        <option key={entry.name} value={entry.name}>
          {labels?.[i] ?? entry.name}
        </option>
      ))}
    </select>
  );
}
