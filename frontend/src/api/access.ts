// Whether the server let this page in. The web host answers every API request without its
// access token with 401; the page learns that here, once, and shows the way in instead of its
// screens (AccessGate). Nothing ever clears it: only opening the address with the token does.

let denied = false;
const listeners = new Set<() => void>();

/** Records that the API refused the page for want of the access token. */
export function reportUnauthorized(): void {
  if (denied) return;
  denied = true;
  listeners.forEach((listener) => listener());
}

export function isAccessDenied(): boolean {
  return denied;
}

/** Runs `listener` when access is first refused; returns the function that stops it. */
export function onAccessDenied(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
