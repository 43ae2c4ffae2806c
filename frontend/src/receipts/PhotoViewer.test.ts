import { describe, expect, it } from "vitest";
import { boxInsidePhoto, fitView, nextTurn, usableBox, type Box } from "./PhotoViewer";
import { photoMediaType } from "./photos";

// Where a photo pixel lands in the frame under the viewer's transform.
function place(point: [number, number], natural: { w: number; h: number }, view: ReturnType<typeof fitView>) {
  const cx = natural.w / 2;
  const cy = natural.h / 2;
  const a = (view.rotation * Math.PI) / 180;
  const dx = point[0] - cx;
  const dy = point[1] - cy;
  const rx = cx + dx * Math.cos(a) - dy * Math.sin(a);
  const ry = cy + dx * Math.sin(a) + dy * Math.cos(a);
  return [view.x + view.scale * rx, view.y + view.scale * ry];
}

function placedBox(box: Box, natural: { w: number; h: number }, view: ReturnType<typeof fitView>) {
  const corners = [
    [box[0], box[1]],
    [box[0] + box[2], box[1]],
    [box[0], box[1] + box[3]],
    [box[0] + box[2], box[1] + box[3]],
  ].map((p) => place(p as [number, number], natural, view));
  const xs = corners.map((c) => c[0]);
  const ys = corners.map((c) => c[1]);
  return { left: Math.min(...xs), right: Math.max(...xs), top: Math.min(...ys), bottom: Math.max(...ys) };
}

describe("fitView", () => {
  const natural = { w: 1200, h: 1600 };
  const frame = { w: 500, h: 400 };
  const cases: { name: string; rect: Box; rotation: number }[] = [
    { name: "whole photo", rect: [0, 0, 1200, 1600], rotation: 0 },
    { name: "whole photo turned", rect: [0, 0, 1200, 1600], rotation: 90 },
    { name: "receipt region", rect: [100, 300, 400, 900], rotation: 0 },
    { name: "receipt region turned twice", rect: [100, 300, 400, 900], rotation: 180 },
    { name: "receipt region turned thrice", rect: [700, 50, 300, 200], rotation: 270 },
  ];
  for (const c of cases) {
    it(`puts the ${c.name} in the middle of the frame, touching it on one axis`, () => {
      const view = fitView(c.rect, natural, frame, c.rotation, 1);
      const placed = placedBox(c.rect, natural, view);
      expect((placed.left + placed.right) / 2).toBeCloseTo(frame.w / 2);
      expect((placed.top + placed.bottom) / 2).toBeCloseTo(frame.h / 2);
      expect(placed.left).toBeGreaterThanOrEqual(-1e-6);
      expect(placed.top).toBeGreaterThanOrEqual(-1e-6);
      expect(placed.right).toBeLessThanOrEqual(frame.w + 1e-6);
      expect(placed.bottom).toBeLessThanOrEqual(frame.h + 1e-6);
      const touches =
        Math.abs(placed.right - placed.left - frame.w) < 1e-6 || Math.abs(placed.bottom - placed.top - frame.h) < 1e-6;
      expect(touches).toBe(true);
    });
  }
});

describe("usableBox", () => {
  it("takes four finite numbers with a positive size only", () => {
    expect(usableBox([1, 2, 3, 4])).toEqual([1, 2, 3, 4]);
    expect(usableBox([1, 2, 0, 4])).toBeNull();
    expect(usableBox([1, 2, 3])).toBeNull();
    expect(usableBox([1, 2, Number.NaN, 4])).toBeNull();
    expect(usableBox(null)).toBeNull();
  });
});

describe("photoMediaType", () => {
  const cases: [string, string, string | null][] = [
    ["a.jpg", "image/jpeg", "image/jpeg"],
    ["IMG_1.HEIC", "", "image/heic"],
    ["scan.heif", "image/heif", "image/heic"],
    ["photo.webp", "", "image/webp"],
    ["photo.png", "application/octet-stream", "image/png"],
    ["notes.txt", "text/plain", null],
    ["anim.gif", "image/gif", null],
  ];
  for (const [name, type, expected] of cases) {
    it(`${name} (${type || "no type"}) is sent as ${expected}`, () => {
      expect(photoMediaType({ name, type })).toBe(expected);
    });
  }
});

describe("boxInsidePhoto", () => {
  const size = { width: 640, height: 480 };
  it.each([
    { box: [0, 0, 640, 480], inside: true },
    { box: [639, 479, 1, 1], inside: true },
    { box: [0, 0, 480, 640], inside: false },
    { box: [1, 0, 640, 480], inside: false },
    { box: [-1, 0, 10, 10], inside: false },
    { box: [0, 0, 0, 10], inside: false },
    { box: [0, 0, 10.5, 10], inside: false },
    { box: [0, 0, 10], inside: false },
  ])("$box inside 640×480: $inside", ({ box, inside }) => {
    expect(boxInsidePhoto(box, size)).toBe(inside);
  });
});

describe("nextTurn", () => {
  it.each([
    [0, 1, 1],
    [3, 1, 0],
    [0, -1, 3],
    [1, -1, 0],
    [2, -1, 1],
  ] as const)("%i turned by %i is %i", (turns, step, expected) => {
    expect(nextTurn(turns, step)).toBe(expected);
  });
});
