// Keeps the focused field of a form clear of a bar stuck to the bottom of the window (the live
// sums): the browser scrolls a focused field into the window, but not out from under such a bar.

import { useEffect, type RefObject } from "react";

const GAP = 12;

/** How far to scroll down so that a field ending at `fieldBottom` sits above a bar starting at `barTop`. */
export function scrollNeeded(fieldBottom: number, barTop: number, gap = GAP): number {
  return fieldBottom + gap > barTop ? fieldBottom + gap - barTop : 0;
}

export function useRevealAboveBar(container: RefObject<HTMLElement | null>, barSelector: string): void {
  useEffect(() => {
    const root = container.current;
    if (!root) return;
    const reveal = (event: FocusEvent) => {
      const field = event.target as HTMLElement | null;
      const bar = root.querySelector<HTMLElement>(barSelector);
      if (!field || !bar || bar.contains(field)) return;
      const barTop = bar.getBoundingClientRect().top;
      // Only while the bar is stuck at the window's bottom edge does it cover anything.
      if (barTop + bar.offsetHeight < window.innerHeight - 1) return;
      const by = scrollNeeded(field.getBoundingClientRect().bottom, barTop);
      if (by > 0) window.scrollBy({ top: by, behavior: "instant" as ScrollBehavior });
    };
    root.addEventListener("focusin", reveal);
    return () => root.removeEventListener("focusin", reveal);
  }, [container, barSelector]);
}
