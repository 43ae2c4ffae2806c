import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { AccessGate } from "./lib/AccessGate";
import "./styles.css";
import "./responsive.css";

// In the macOS desktop window the page reaches under a transparent title bar: the window is
// opened with ?platform=macos-unified, and the page then keeps the top band free of controls.
function isUnifiedTitlebar(): boolean {
  const key = "norimo.platform";
  const fromQuery = new URLSearchParams(window.location.search).get("platform");
  try {
    if (fromQuery) window.sessionStorage.setItem(key, fromQuery);
    return (fromQuery ?? window.sessionStorage.getItem(key)) === "macos-unified";
  } catch {
    return fromQuery === "macos-unified";
  }
}

const unified = isUnifiedTitlebar();
document.documentElement.classList.toggle("platform-macos-unified", unified);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AccessGate>
      <App unifiedTitlebar={unified} />
    </AccessGate>
  </StrictMode>,
);
