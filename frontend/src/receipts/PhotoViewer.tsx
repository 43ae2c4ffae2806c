// A receipt photo shown whole in a fixed frame, with the region the assistant read (bbox, in the
// photo's pixels) drawn over it. The wheel or a pinch zooms about the pointer, dragging pans,
// "レシート部分" fits the bbox to the frame, "全体" the whole photo, and the two turn buttons turn it
// a quarter either way (reported through onTurn, so that the screen can remember it; `turns` is
// the turn to show it with). "大きく表示" shows it over the whole window.

import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";

export type Box = [number, number, number, number];

interface View {
  scale: number;
  x: number;
  y: number;
  rotation: number; // 0, 90, 180 or 270
}

type Fit = "whole" | "bbox" | "free";

/** The scale and shift that put `rect` of a w×h photo turned by `rotation` in the frame's middle. */
export function fitView(
  rect: Box,
  natural: { w: number; h: number },
  frame: { w: number; h: number },
  rotation: number,
  margin = 0.96,
): View {
  const [x, y, w, h] = rect;
  const cx = natural.w / 2;
  const cy = natural.h / 2;
  const angle = (rotation * Math.PI) / 180;
  const dx = x + w / 2 - cx;
  const dy = y + h / 2 - cy;
  // The rect's middle after turning about the photo's middle.
  const bx = cx + dx * Math.cos(angle) - dy * Math.sin(angle);
  const by = cy + dx * Math.sin(angle) + dy * Math.cos(angle);
  const turned = rotation % 180 !== 0;
  const rw = turned ? h : w;
  const rh = turned ? w : h;
  const scale = Math.max(1e-4, Math.min(frame.w / rw, frame.h / rh) * margin);
  return { scale, x: frame.w / 2 - scale * bx, y: frame.h / 2 - scale * by, rotation };
}

/** A usable box: four finite numbers with a positive size. */
export function usableBox(bbox: number[] | null | undefined): Box | null {
  if (!bbox || bbox.length !== 4 || !bbox.every((n) => Number.isFinite(n))) return null;
  return bbox[2] > 0 && bbox[3] > 0 ? [bbox[0], bbox[1], bbox[2], bbox[3]] : null;
}

/** Whether `box` lies inside a width×height photo with a positive size (the server's rule). */
export function boxInsidePhoto(box: number[], size: { width: number; height: number }): boolean {
  if (box.length !== 4 || !box.every((n) => Number.isInteger(n))) return false;
  const [x, y, w, h] = box;
  return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= size.width && y + h <= size.height;
}

/** The turn after `turns` quarter turns turned once more by `step` (+1 clockwise, -1 back), 0-3. */
export function nextTurn(turns: number, step: 1 | -1): number {
  return (((turns + step) % 4) + 4) % 4;
}

interface Props {
  src: string;
  bbox: number[] | null;
  /** Quarter turns clockwise to show the photo with (0-3). */
  turns?: number;
  onTurn?: (turns: number) => void;
}

export function PhotoViewer({ src, bbox, turns = 0, onTurn }: Props) {
  const frameRef = useRef<HTMLDivElement>(null);
  const [natural, setNatural] = useState<{ w: number; h: number } | null>(null);
  const [view, setView] = useState<View>({ scale: 1, x: 0, y: 0, rotation: turns * 90 });
  const [fit, setFit] = useState<Fit>("whole");
  const pointers = useRef(new Map<number, { x: number; y: number }>());
  // The photo over the whole window, for reading the receipt's small print; Esc leaves it.
  const [fullWindow, setFullWindow] = useState(false);
  useEffect(() => {
    if (!fullWindow) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setFullWindow(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [fullWindow]);
  const box = usableBox(bbox);

  const refit = useCallback(
    (which: Fit, rotation: number) => {
      const frame = frameRef.current;
      if (!natural || !frame || which === "free") return;
      const rect: Box = which === "bbox" && box ? box : [0, 0, natural.w, natural.h];
      setView(fitView(rect, natural, { w: frame.clientWidth, h: frame.clientHeight }, rotation));
    },
    // The box is compared by value: a new array of the same numbers keeps the view.
    [natural, box?.join(",")],
  );

  // A newly loaded photo (or another box) is shown as chosen before.
  useEffect(() => refit(fit, view.rotation), [refit]);

  // A remembered turn that arrives after the photo is shown with it.
  useEffect(() => {
    const rotation = (((turns % 4) + 4) % 4) * 90;
    setView((v) => (v.rotation === rotation ? v : { ...v, rotation }));
    refit(fit === "free" ? "whole" : fit, rotation);
  }, [turns]);

  useEffect(() => {
    const frame = frameRef.current;
    if (!frame || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => refit(fit, view.rotation));
    observer.observe(frame);
    return () => observer.disconnect();
  }, [refit, fit, view.rotation]);

  const zoomAbout = (factor: number, mx: number, my: number) => {
    setFit("free");
    setView((v) => {
      const scale = Math.min(Math.max(v.scale * factor, 0.02), 40);
      const k = scale / v.scale;
      return { ...v, scale, x: mx - (mx - v.x) * k, y: my - (my - v.y) * k };
    });
  };

  // A wheel listener that may cancel the page's scrolling (React's own is passive).
  useEffect(() => {
    const frame = frameRef.current;
    if (!frame) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const r = frame.getBoundingClientRect();
      zoomAbout(Math.exp(-event.deltaY * 0.0015), event.clientX - r.left, event.clientY - r.top);
    };
    frame.addEventListener("wheel", onWheel, { passive: false });
    return () => frame.removeEventListener("wheel", onWheel);
  }, []);

  const local = (event: ReactPointerEvent) => {
    const r = frameRef.current!.getBoundingClientRect();
    return { x: event.clientX - r.left, y: event.clientY - r.top };
  };
  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if ((event.target as HTMLElement).closest("button")) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    pointers.current.set(event.pointerId, local(event));
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const before = pointers.current.get(event.pointerId);
    if (!before) return;
    const now = local(event);
    const others = [...pointers.current.entries()].filter(([id]) => id !== event.pointerId);
    pointers.current.set(event.pointerId, now);
    if (others.length === 0) {
      setFit("free");
      setView((v) => ({ ...v, x: v.x + now.x - before.x, y: v.y + now.y - before.y }));
    } else {
      // Pinch: the distance to the other finger sets the zoom about the fingers' middle.
      const other = others[0][1];
      const was = Math.hypot(before.x - other.x, before.y - other.y);
      const is = Math.hypot(now.x - other.x, now.y - other.y);
      if (was > 0) zoomAbout(is / was, (now.x + other.x) / 2, (now.y + other.y) / 2);
    }
  };
  const onPointerEnd = (event: ReactPointerEvent<HTMLDivElement>) => {
    pointers.current.delete(event.pointerId);
  };

  const show = (which: Fit) => {
    setFit(which);
    refit(which, view.rotation);
  };
  const rotate = (step: 1 | -1) => {
    const quarter = nextTurn(view.rotation / 90, step);
    const rotation = quarter * 90;
    const which = fit === "free" ? "whole" : fit;
    setFit(which);
    setView((v) => ({ ...v, rotation }));
    refit(which, rotation);
    onTurn?.(quarter);
  };

  const cx = (natural?.w ?? 0) / 2;
  const cy = (natural?.h ?? 0) / 2;
  const transform =
    `translate(${view.x}px, ${view.y}px) scale(${view.scale}) ` +
    `translate(${cx}px, ${cy}px) rotate(${view.rotation}deg) translate(${-cx}px, ${-cy}px)`;

  return (
    <div className={`photo-viewer${fullWindow ? " full-window" : ""}`} data-testid="photo-viewer"
      role={fullWindow ? "dialog" : undefined} aria-label={fullWindow ? "写真（大きく表示）" : undefined}>
      <div className="photo-tools" role="toolbar" aria-label="写真の表示">
        <button type="button" className="secondary small" aria-pressed={fullWindow}
          onClick={() => setFullWindow(!fullWindow)}>
          {fullWindow ? "元の大きさに戻す" : "大きく表示"}
        </button>
        <button type="button" className="secondary small" aria-pressed={fit === "bbox"} disabled={!box}
          onClick={() => show("bbox")} title={box ? undefined : "読み取り範囲（bbox）が記録されていません"}>
          レシート部分
        </button>
        <button type="button" className="secondary small" aria-pressed={fit === "whole"} onClick={() => show("whole")}>
          全体
        </button>
        <button type="button" className="secondary small" aria-label="左に 90° 回転" title="左に 90° 回転"
          onClick={() => rotate(-1)}>
          ⟲ 左へ
        </button>
        <button type="button" className="secondary small" aria-label="右に 90° 回転" title="右に 90° 回転"
          onClick={() => rotate(1)}>
          ⟳ 右へ
        </button>
        <button type="button" className="secondary small" aria-label="拡大"
          onClick={() => zoomAbout(1.25, (frameRef.current?.clientWidth ?? 0) / 2, (frameRef.current?.clientHeight ?? 0) / 2)}>
          ＋
        </button>
        <button type="button" className="secondary small" aria-label="縮小"
          onClick={() => zoomAbout(0.8, (frameRef.current?.clientWidth ?? 0) / 2, (frameRef.current?.clientHeight ?? 0) / 2)}>
          −
        </button>
      </div>
      <div className="photo-frame" ref={frameRef} data-testid="photo-frame" data-fit={fit} data-turns={view.rotation / 90}
        onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={onPointerEnd} onPointerCancel={onPointerEnd}>
        <div className="photo-canvas" style={{ width: natural?.w, height: natural?.h, transform }}>
          <img src={src} alt="レシートの写真" data-testid="receipt-photo" draggable={false}
            onLoad={(e) => setNatural({ w: e.currentTarget.naturalWidth, h: e.currentTarget.naturalHeight })} />
          {box && natural && (
            <div className="photo-bbox" data-testid="photo-bbox" aria-hidden="true"
              style={{ left: box[0], top: box[1], width: box[2], height: box[3], borderWidth: 2 / view.scale }} />
          )}
        </div>
      </div>
    </div>
  );
}
