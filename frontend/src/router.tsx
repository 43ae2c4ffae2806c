// A small client-side router over the History API: the web host answers index.html for every
// page path, so these routes survive a reload.

import { useEffect, useState, type AnchorHTMLAttributes, type MouseEvent } from "react";

export type Route =
  | { name: "list" }
  | { name: "receipt"; id: string }
  | { name: "new" }
  | { name: "summary" }
  | { name: "items" }
  | { name: "stores" }
  | { name: "data" }
  | { name: "review" }
  | { name: "trash" }
  | { name: "budgets" }
  | { name: "notFound" };

export function parseRoute(pathname: string): Route {
  const path = pathname.replace(/\/+$/, "") || "/";
  if (path === "/" || path === "/receipts") return { name: "list" };
  if (path === "/receipts/new" || path === "/new") return { name: "new" };
  const receipt = /^\/receipts\/([^/]+)$/.exec(path);
  if (receipt) return { name: "receipt", id: decodeURIComponent(receipt[1]) };
  if (path === "/summary") return { name: "summary" };
  if (path === "/items") return { name: "items" };
  if (path === "/stores") return { name: "stores" };
  if (path === "/data") return { name: "data" };
  if (path === "/review") return { name: "review" };
  if (path === "/trash") return { name: "trash" };
  if (path === "/budgets") return { name: "budgets" };
  return { name: "notFound" };
}

const listeners = new Set<() => void>();

/**
 * The path with the window's platform parameter (platform=macos-unified) carried over. Other
 * parameters belong to their page (the list's filters) and do not follow the user elsewhere.
 */
export function withPlatform(path: string, currentSearch: string): string {
  const platform = new URLSearchParams(currentSearch).get("platform");
  if (!platform) return path;
  const at = path.indexOf("?");
  const params = new URLSearchParams(at < 0 ? "" : path.slice(at + 1));
  if (!params.has("platform")) params.set("platform", platform);
  return `${at < 0 ? path : path.slice(0, at)}?${params}`;
}

function withQuery(path: string): string {
  return withPlatform(path, window.location.search);
}

// A screen holding unsaved input asks before it is left: `ask` receives the way on.
type LeaveGuard = (proceed: () => void) => void;
let leaveGuard: LeaveGuard | null = null;
// The address the screens show, to return to when leaving is put off.
let shownAddress = typeof window === "undefined" ? "/" : window.location.pathname + window.location.search;

/** Installs the guard asked before any navigation; returns the function that removes it. */
export function setLeaveGuard(ask: LeaveGuard): () => void {
  leaveGuard = ask;
  return () => {
    if (leaveGuard === ask) leaveGuard = null;
  };
}

function go(target: string, replace: boolean): void {
  if (replace) window.history.replaceState(null, "", target);
  else window.history.pushState(null, "", target);
  shownAddress = window.location.pathname + window.location.search;
  window.scrollTo(0, 0);
  listeners.forEach((listener) => listener());
}

/**
 * Shows `search` ("" or "?…") in the address of the page on screen without moving to another
 * page: a new history entry (so that back returns to the address before), or with `replace`
 * the current one. Nothing happens when the address has it already.
 */
export function showSearch(search: string, replace = false): void {
  if (search === window.location.search) return;
  const target = `${window.location.pathname}${search}`;
  if (replace) window.history.replaceState(null, "", target);
  else window.history.pushState(null, "", target);
}

export function navigate(path: string, replace = false): void {
  const target = withQuery(path);
  if (leaveGuard) {
    leaveGuard(() => {
      leaveGuard = null;
      go(target, replace);
    });
    return;
  }
  go(target, replace);
}

/** Navigates without asking the leave guard: for a screen whose input has just become moot. */
export function navigateAway(path: string): void {
  leaveGuard = null;
  go(withQuery(path), false);
}

// The back and forward buttons have already changed the address when the page hears of it: with
// unsaved input, the shown address is put back until the user agrees to leave.
function wentThroughHistory(): boolean {
  const target = window.location.pathname + window.location.search;
  if (!leaveGuard || target === shownAddress) {
    shownAddress = target;
    return true;
  }
  window.history.pushState(null, "", shownAddress);
  leaveGuard(() => {
    leaveGuard = null;
    go(target, false);
  });
  return false;
}

export function useRoute(): Route {
  const [route, setRoute] = useState(() => parseRoute(window.location.pathname));
  useEffect(() => {
    const update = () => setRoute(parseRoute(window.location.pathname));
    const popped = () => {
      if (wentThroughHistory()) update();
    };
    listeners.add(update);
    window.addEventListener("popstate", popped);
    return () => {
      listeners.delete(update);
      window.removeEventListener("popstate", popped);
    };
  }, []);
  return route;
}

export function Link({ to, onClick, ...rest }: AnchorHTMLAttributes<HTMLAnchorElement> & { to: string }) {
  const handle = (event: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(event);
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) {
      return;
    }
    event.preventDefault();
    navigate(to);
  };
  return <a href={withQuery(to)} onClick={handle} {...rest} />;
}
