import { afterEach, describe, expect, it, vi } from "vitest";
import { isAccessDenied, onAccessDenied } from "./access";
import { listStores } from "./client";

afterEach(() => vi.unstubAllGlobals());

describe("access refused by the host", () => {
  it("is noticed once, from the first API answer 401, and only from that status", async () => {
    const seen: number[] = [];
    const stop = onAccessDenied(() => seen.push(1));
    for (const status of [200, 403, 404, 500]) {
      vi.stubGlobal("fetch", async () => new Response("[]", { status }));
      await listStores();
      expect(isAccessDenied()).toBe(false);
    }
    vi.stubGlobal(
      "fetch",
      async () => new Response('{"error":{"code":"unauthorized","message":"…"}}', { status: 401 }),
    );
    const answer = await listStores();
    expect(answer.ok).toBe(false);
    await listStores();
    expect(isAccessDenied()).toBe(true);
    expect(seen).toEqual([1]);
    stop();
  });
});
