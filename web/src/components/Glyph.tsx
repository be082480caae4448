// The small line icons of the tiles, drawn as one masked element each: the
// search box builds dozens of tiles per key, and an inline SVG per icon costs
// a document of its own to build, lay out and paint. The shapes are the ones
// of the icon set used elsewhere in the app.
export type GlyphName = "star" | "heart" | "heart-filled" | "download" | "check" | "circle-arrow-up" | "arrow-right" | "external-link";

export function Glyph({ name, size, className = "" }: { name: GlyphName; size: 13 | 14 | 16; className?: string }) {
  return <span className={`glyph glyph-${name} glyph-${size}${className ? ` ${className}` : ""}`} aria-hidden />;
}
