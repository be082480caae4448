import { Copy } from "lucide-react";
import { useLayoutEffect, useRef, useState } from "react";
import { mirrorHost } from "../lib/hosts";
import { splitDigest } from "../lib/packagePanel";
import "./MirrorLinks.css";

interface MirrorLinksProps {
  url: string;
  digest: string;
  notice: (text: string) => void;
}

/** The mirror address to copy for another download tool, and the digest to check its file against. */
export function MirrorLinks({ url, digest, notice }: MirrorLinksProps) {
  const [manual, setManual] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const { algorithm, hex } = splitDigest(digest);

  useLayoutEffect(() => {
    if (manual) field.current?.focus();
  }, [manual]);

  const copy = () => {
    // A missing clipboard counts as a refusal.
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(url))
      .then(
        () => {
          setManual(false);
          notice("已复制镜像链接。用其他工具下载后，请自行核对校验值。");
        },
        () => {
          setManual(true);
          notice("无法写入剪贴板，请手动复制镜像链接。");
        },
      );
  };

  return (
    <div className="mirror-links">
      <div className="mirror-row">
        <span className="muted">第三方镜像 {mirrorHost}</span>
        <button type="button" className="link" onClick={copy}>
          <Copy size={14} aria-hidden /> 复制镜像链接
        </button>
      </div>
      {manual ? (
        <input
          ref={field}
          className="mirror-field"
          readOnly
          value={url}
          aria-label="镜像链接"
          onFocus={(event) => event.currentTarget.select()}
        />
      ) : null}
      <details className="digest">
        <summary>查看 {algorithm} 校验值</summary>
        <code className="digest-value">{hex}</code>
      </details>
    </div>
  );
}
