import type { Nodes, Root } from "mdast";
import { memo, useState, type ComponentPropsWithoutRef } from "react";
import Markdown, { type Components } from "react-markdown";
import rehypeSanitize from "rehype-sanitize";
import remarkGfm from "remark-gfm";
import { readmeHtmlPlugin, resolveReadmeImage, type MapText } from "./readme";

// Images are checked on their source as written: the converter percent-encodes
// addresses later, which would hide backslashes and control characters.
function resolveImagesStep({ repo, path }: { repo: string; path: string }) {
  const visit = (node: Nodes) => {
    if (node.type === "image" || node.type === "definition") node.url = resolveReadmeImage(node.url, repo, path);
    if ("children" in node) node.children.forEach(visit);
  };
  return (tree: Root) => visit(tree);
}

interface ReadmeMarkdownProps {
  text: string;
  repo: string;
  path: string;
  mapText?: MapText;
}

function ReadmeImage({ src, alt }: { src: string; alt: string }) {
  const [failed, setFailed] = useState(false);
  return (
    <img
      src={src}
      alt={alt}
      loading="lazy"
      referrerPolicy="no-referrer"
      hidden={failed}
      onError={() => setFailed(true)}
    />
  );
}

/**
 * A README (or release notes) as restricted Markdown: raw HTML is reduced to
 * text, images and breaks, links lead nowhere and images load only from the
 * repository's own files or GitHub's attachment hosts.
 */
export const ReadmeMarkdown = memo(function ReadmeMarkdown({ text, repo, path, mapText }: ReadmeMarkdownProps) {
  const components: Components = {
    a: ({ children }) => <>{children}</>,
    img: ({ src, alt }) => {
      const address = typeof src === "string" ? resolveReadmeImage(src, repo, path) : "";
      return address ? <ReadmeImage key={address} src={address} alt={alt ?? ""} /> : null;
    },
    table: ({ node: _node, ...props }: ComponentPropsWithoutRef<"table"> & { node?: unknown }) => (
      <div className="table-scroll">
        <table {...props} />
      </div>
    ),
    h1: ({ children }) => <h3>{children}</h3>,
    h2: ({ children }) => <h3>{children}</h3>,
    // The converter already puts a space between the box and the item's text.
    input: ({ type, checked }) => (type === "checkbox" ? <>{checked ? "☑" : "☐"}</> : null),
  };
  return (
    <div className="prose">
      <Markdown
        remarkPlugins={[remarkGfm, [readmeHtmlPlugin, mapText], [resolveImagesStep, { repo, path }]]}
        rehypePlugins={[rehypeSanitize]}
        components={components}
        skipHtml
      >
        {text}
      </Markdown>
    </div>
  );
});
