// In the desktop window, `window.norimoDesktop.attach_photo(receiptId)` opens the native file
// dialog (JPEG/PNG/WebP/HEIC) and attaches the chosen photo; it answers
// {ok: true, result: <update result>}, {ok: false, cancelled: true} or {ok: false, error}.
// In a browser the method is absent and the page uses a file input instead.

import type { ErrorEnvelope, UpdateResult } from "../api/types";

export type DesktopAttachAnswer =
  | { ok: true; result: UpdateResult | ErrorEnvelope }
  | { ok: false; cancelled?: boolean; error?: string };

type AttachPhoto = (receiptId: string) => Promise<DesktopAttachAnswer>;

export function desktopPhotoAttach(): AttachPhoto | null {
  const bridge = (window as unknown as { norimoDesktop?: { attach_photo?: unknown } }).norimoDesktop;
  if (bridge && typeof bridge.attach_photo === "function") {
    const attach = bridge.attach_photo as AttachPhoto;
    return (receiptId) => attach.call(bridge, receiptId);
  }
  return null;
}

/** The bridge's answer, or an error answer when the call failed or answered nonsense. */
export async function attachThroughDesktop(attach: AttachPhoto, receiptId: string): Promise<DesktopAttachAnswer> {
  try {
    const answer = await attach(receiptId);
    if (answer && typeof answer === "object" && typeof answer.ok === "boolean") return answer;
    return { ok: false, error: "デスクトップからの応答が不正です" };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}
