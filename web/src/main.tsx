import "./styles.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { commands } from "./commands";
import { BootScreen } from "./components/BootScreen";

// A desktop app has no context menu; cancel it before anything renders.
window.addEventListener("contextmenu", (event) => event.preventDefault(), { capture: true });

const root = document.getElementById("root");
if (root) {
  // Asked for before anything renders; the splash shows the answer's failure.
  const first = commands.startup();
  first.catch(() => undefined);
  createRoot(root).render(
    <StrictMode>
      <BootScreen first={first} />
    </StrictMode>,
  );
}
