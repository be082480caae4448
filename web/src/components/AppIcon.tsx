import { useLayoutEffect, useRef, useState } from "react";
import { iconPaths } from "../lib/icons";
import { isAllowedImageUrl } from "../lib/images";
import "./AppIcon.css";

const TILE_COLOURS = ["#3e66cf", "#167c78", "#8156b2", "#406489", "#926034", "#af416b"];

export interface IconItem {
  fullName: string;
  title: string;
  icon?: string | null;
}

export function iconSource(item: IconItem, webp?: string): string | undefined {
  const embedded = iconPaths.get(item.fullName.toLowerCase());
  if (embedded) return embedded;
  if (webp) return `data:image/webp;base64,${webp}`;
  if (item.icon && isAllowedImageUrl(item.icon)) return item.icon;
  return undefined;
}

export function letterTile(title: string): { letter: string; colour: string } {
  const first = Array.from(title)[0] ?? "?";
  const colour = TILE_COLOURS[(first.codePointAt(0) ?? 0) % TILE_COLOURS.length] ?? TILE_COLOURS[0]!;
  return { letter: first.toUpperCase(), colour };
}

export function AppIcon({ item, webp, className = "" }: { item: IconItem; webp?: string; className?: string }) {
  const source = iconSource(item, webp);
  const [failed, setFailed] = useState<string | undefined>(undefined);
  // The address is set here, once. Passed as a prop, React would set it when
  // it makes the element and again when it attaches it, and each setting of
  // an address the page has already loaded costs tens of microseconds: the
  // search box builds dozens of icons per key.
  const picture = useRef<HTMLImageElement>(null);
  useLayoutEffect(() => {
    const image = picture.current;
    if (image && source && image.getAttribute("src") !== source) image.src = source;
  }, [source, failed]);

  if (source && source !== failed) {
    // Loaded at once: a lazy icon starts loading only once its tile is laid
    // out, and the loads of the dozen new tiles a key in the search box
    // brings then hold up the frame that shows them. The picture is the
    // icon's box itself, without a wrapper.
    return (
      <img
        ref={picture}
        className={`app-icon ${className}`}
        alt=""
        draggable={false}
        onError={() => setFailed(source)}
      />
    );
  }
  const tile = letterTile(item.title);
  return (
    <span className={`app-icon letter ${className}`} style={{ background: tile.colour }} aria-hidden>
      {tile.letter}
    </span>
  );
}
