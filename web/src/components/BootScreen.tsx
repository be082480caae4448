import { RotateCw } from "lucide-react";
import { useEffect, useState } from "react";
import { failureText } from "../bridge";
import { commands } from "../commands";
import type { StartupSnapshot } from "../types";
import { AppShell } from "./AppShell";
import "./BootScreen.css";

// Resolves once the page has drawn a frame after now.
function framePainted(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== "function") {
      resolve();
      return;
    }
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    });
  });
}

/**
 * Loads the startup snapshot, then hands over to the shell for good. `first`,
 * when given, is the first call, made by the page's script as it starts: the
 * answer is then on its way while the splash is drawn, instead of being asked
 * for only after.
 */
export function BootScreen({ first }: { first?: Promise<StartupSnapshot> }) {
  const [snapshot, setSnapshot] = useState<StartupSnapshot | null>(null);
  const [error, setError] = useState("");
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let alive = true;
    // The splash is drawn at least once, however soon the answer comes.
    const drawn = framePainted();
    (attempt === 0 && first ? first : commands.startup()).then(
      (answer) => drawn.then(() => alive && setSnapshot(answer)),
      (reason: unknown) => alive && setError(failureText(reason)),
    );
    return () => {
      alive = false;
    };
  }, [attempt, first]);

  if (snapshot) return <AppShell initial={snapshot} />;

  return (
    <main className="boot">
      <img src="/zarnix.svg" width={72} height={72} alt="" draggable={false} />
      <h1>Zarnix</h1>
      {error ? (
        <>
          <p className="boot-error" role="alert">
            {error}
          </p>
          <button
            type="button"
            className="primary"
            onClick={() => {
              setError("");
              setAttempt((n) => n + 1);
            }}
          >
            <RotateCw size={16} aria-hidden />
            重试
          </button>
        </>
      ) : (
        <p className="muted">正在读取本地应用目录…</p>
      )}
    </main>
  );
}
