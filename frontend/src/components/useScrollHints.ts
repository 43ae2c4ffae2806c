// Marks a sideways-scrolling strip (the top bar's menu on narrow windows) with whether more of it
// lies beyond its left or right edge, so that the page can show it; the current entry is scrolled
// into the strip's view.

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
    update();
    element.addEventListener("scroll", update, { passive: true });
    const resized = new ResizeObserver(update);
    resized.observe(element);
    return () => {
      element.removeEventListener("scroll", update);
      resized.disconnect();
    };
  }, [strip, marked]);

  useEffect(() => {
    const element = strip.current;
    const active = element?.querySelector<HTMLElement>("[aria-current='page']");
    if (!element || !active || element.scrollWidth <= element.clientWidth) return;
    const left = active.offsetLeft - element.offsetLeft;
    if (left < element.scrollLeft || left + active.offsetWidth > element.scrollLeft + element.clientWidth) {
      element.scrollTo({ left: Math.max(0, left - 16) });
    }
  }, [strip, current]);
}
