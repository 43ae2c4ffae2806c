// The photo of a receipt, over the HTTP API. Like client.ts, every call resolves to a value;
// nothing here throws for a failed request. A refused access token shows on the page through
// the other API calls, which every screen makes as well.

import { notifyMutation, receive, type ApiAnswer } from "../api/client";
import type { ErrorEnvelope, UpdateResult } from "../api/types";

/** The media types the receipt book keeps, by the file-name extensions they come with. */
const TYPES_BY_EXTENSION: Record<string, string> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  webp: "image/webp",
  heic: "image/heic",
  heif: "image/heic",
};

export const PHOTO_ACCEPT = ".jpg,.jpeg,.png,.webp,.heic,.heif,image/jpeg,image/png,image/webp,image/heic";

/** The media type to send a picked file as: its own when it is one of ours, else by its name. */
export function photoMediaType(file: { name: string; type: string }): string | null {
  if (Object.values(TYPES_BY_EXTENSION).includes(file.type)) return file.type;
  const extension = file.name.toLowerCase().split(".").pop() ?? "";
  return TYPES_BY_EXTENSION[extension] ?? null;
}

export function photoPath(id: string): string {
  return `/api/receipts/${encodeURIComponent(id)}/photo`;
}

/** The long side of the thumbnails beside the rows of the lists. */
export const THUMBNAIL_SIDE = 96;

/**
 * What a browser shows of the photo: upright (HEIC and turned phone photos converted by the
 * server), at most `max` pixels on its long side when given (16-4096), for thumbnails.
 */
export function photoViewPath(id: string, max?: number): string {
  return `${photoPath(id)}/view${max === undefined ? "" : `?max=${max}`}`;
}

/** What a browser shows of the photo a kept version of the receipt names (maybe no longer its current photo). */
export function versionPhotoViewPath(id: string, version: number, max?: number): string {
  const path = `/api/receipts/${encodeURIComponent(id)}/history/${version}/photo/view`;
  return `${path}${max === undefined ? "" : `?max=${max}`}`;
}

/** What the photo endpoint holds for a receipt. `url` is an object URL the caller revokes. */
export type PhotoState =
  | { kind: "none" }
  | { kind: "image"; url: string; type: string }
  | { kind: "unshowable"; type: string }
  | { kind: "failed"; detail: string };

/** Media types a browser can draw; the view answers nothing else. */
const SHOWABLE = new Set(["image/jpeg", "image/png", "image/webp"]);

function mediaType(response: Response): string {
  return (response.headers.get("Content-Type") ?? "").split(";")[0].trim();
}

/** The photo through the view: upright and drawable, or why not (422: the server cannot decode it). */
export async function fetchPhoto(id: string): Promise<PhotoState> {
  let response: Response;
  try {
    response = await fetch(photoViewPath(id), { cache: "no-store" });
  } catch (e) {
    return { kind: "failed", detail: String(e) };
  }
  if (response.status === 404) return { kind: "none" };
  if (response.status === 422) {
    // Stored but not decodable here: the original is offered for download, named by its type.
    const original = await fetch(photoPath(id), { method: "HEAD", cache: "no-store" }).catch(() => null);
    return { kind: "unshowable", type: original?.ok ? mediaType(original) : "" };
  }
  if (!response.ok) return { kind: "failed", detail: `HTTP ${response.status}` };
  const type = mediaType(response);
  if (!SHOWABLE.has(type)) return { kind: "unshowable", type };
  const blob = await response.blob();
  return { kind: "image", url: URL.createObjectURL(blob), type };
}

/** The size of the photo as shown (upright), or null when it has none that can be shown. */
export function photoUprightSize(id: string): Promise<{ width: number; height: number } | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
    image.onerror = () => resolve(null);
    image.src = photoViewPath(id);
  });
}

/** The quarter turns (clockwise) chosen for the receipt's photo; 0 when none or unknown. */
export async function fetchPhotoTurns(id: string): Promise<number> {
  try {
    const response = await fetch(`${photoPath(id)}/rotation`, { headers: { Accept: "application/json" }, cache: "no-store" });
    if (!response.ok) return 0;
    const answer = (await response.json()) as { quarterTurns?: unknown };
    return typeof answer.quarterTurns === "number" ? answer.quarterTurns : 0;
  } catch {
    return 0;
  }
}

/** Remembers the turn for the receipt's photo; false when it could not be kept. */
export async function storePhotoTurns(id: string, quarterTurns: number): Promise<boolean> {
  try {
    const response = await fetch(`${photoPath(id)}/rotation`, {
      method: "PUT",
      headers: { Accept: "application/json", "Content-Type": "application/json" },
      body: JSON.stringify({ quarterTurns }),
    });
    return response.ok;
  } catch {
    return false;
  }
}

export type PhotoUploadAnswer = UpdateResult | ErrorEnvelope;

async function sendPhotoRequest(method: string, path: string, init: RequestInit): Promise<ApiAnswer<PhotoUploadAnswer>> {
  notifyMutation();
  const received = await receive(path, { ...init, method });
  if (!received.ok) return received;
  const { status, ok, text } = received.value;
  try {
    const value = JSON.parse(text) as PhotoUploadAnswer;
    // 413 and 415 carry an error envelope that says what was wrong with the file.
    if (ok || "error" in value) return { ok: true, value };
  } catch {
    // not JSON: reported below
  }
  return { ok: false, failure: { kind: "http", status, detail: text.slice(0, 500) } };
}

export function uploadPhoto(id: string, file: Blob, mediaType: string): Promise<ApiAnswer<PhotoUploadAnswer>> {
  return sendPhotoRequest("PUT", photoPath(id), {
    headers: { Accept: "application/json", "Content-Type": mediaType },
    body: file,
  });
}

export function removePhoto(id: string): Promise<ApiAnswer<PhotoUploadAnswer>> {
  return sendPhotoRequest("DELETE", photoPath(id), { headers: { Accept: "application/json" } });
}
