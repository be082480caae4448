import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BootScreen } from "./components/BootScreen";
import "./styles.css";

// A desktop app has no context menu; cancel it before anything renders.
window.addEventListener("contextmenu", (event) => event.preventDefault(), { capture: true });

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <BootScreen />
    </StrictMode>,
  );
}
