// Marks a sideways-scrolling strip (the top bar's menu on narrow windows) with whether more of it
// lies beyond its left or right edge, so that the page can show it; the current entry is scrolled
// into the strip's view. Entries may change width after they appear (a count badge), so both are
// done again whenever the strip's content changes.

import { useEffect, type RefObject } from "react";

/** Which edges of a strip hide more of it (1 px of rounding ignored). */
export function hiddenEdges(scrollLeft: number, clientWidth: number, scrollWidth: number): { start: boolean; end: boolean } {
  return { start: scrollLeft > 1, end: scrollLeft + clientWidth < scrollWidth - 1 };
}

export function useScrollHints(strip: RefObject<HTMLElement | null>, marked: RefObject<HTMLElement | null>, current: unknown): void {
  useEffect(() => {
    const element = strip.current;
    const target = marked.current;
    if (!element || !target) return;
    const update = () => {
      const edges = hiddenEdges(element.scrollLeft, element.clientWidth, element.scrollWidth);
      target.toggleAttribute("data-more-start", edges.start);
      target.toggleAttribute("data-more-end", edges.end);
    };
    const reveal = () => {
      const active = element.querySelector<HTMLElement>("[aria-current='page']");
      if (active && element.scrollWidth > element.clientWidth) {
        const left = active.offsetLeft - element.offsetLeft;
        if (left < element.scrollLeft || left + active.offsetWidth > element.scrollLeft + element.clientWidth) {
          element.scrollTo({ left: Math.max(0, left - 16) });
        }
      }
      update();
    };
    reveal();
    element.addEventListener("scroll", update, { passive: true });
    const resized = new ResizeObserver(reveal);
    resized.observe(element);
    const changed = new MutationObserver(reveal);
    changed.observe(element, { childList: true, subtree: true, characterData: true, attributes: true });
    return () => {
      element.removeEventListener("scroll", update);
      resized.disconnect();
      changed.disconnect();
    };
  }, [strip, marked, current]);
}
