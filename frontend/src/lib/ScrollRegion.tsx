// A table wider than the window on a phone: it scrolls sideways inside its box, which takes the
// keyboard's focus (arrow keys scroll it) and is named for screen readers; while more of it lies
// to the right or left, a line under it says so and the hidden edge fades.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { hiddenEdges } from "./useScrollHints";

export function ScrollRegion({ label, children }: { label: string; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [edges, setEdges] = useState({ start: false, end: false });
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    const update = () => {
      const next = hiddenEdges(element.scrollLeft, element.clientWidth, element.scrollWidth);
      setEdges((was) => (was.start === next.start && was.end === next.end ? was : next));
    };
    update();
    element.addEventListener("scroll", update, { passive: true });
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
    resized?.observe(element);
    if (element.firstElementChild) resized?.observe(element.firstElementChild);
    return () => {
      element.removeEventListener("scroll", update);
      resized?.disconnect();
    };
  }, []);
  const hidden = edges.start || edges.end;
  return (
    <div className="scroll-region">
      <div ref={box} className="table-scroll" tabIndex={hidden ? 0 : undefined} role="region" aria-label={label}
        data-more-start={edges.start || undefined} data-more-end={edges.end || undefined}>
        {children}
      </div>
      {hidden && (
        <p className="scroll-hint" data-testid="scroll-hint">
          {edges.end ? "表の続きは右にあります。横にスクロールしてください。" : "表の始まりは左にあります。横にスクロールしてください。"}
        </p>
      )}
    </div>
  );
}
