import { afterEach, describe, expect, it, vi } from "vitest";
import { filteredTotal, importJson, listReceiptRows, mergeStore, onMutation } from "./client";
import { getReceiptTagged, updateReceiptIfMatch } from "../receipts/versioned";
import { listNeedingReview, markReviewed, reviewFindingsOf } from "../receipts/review";
import { removePhoto } from "../receipts/photos";

function stubFetch(answer: () => Promise<Response>) {
  const calls: { url: string; init: RequestInit }[] = [];
  vi.stubGlobal("fetch", (url: string, init: RequestInit) => {
    calls.push({ url, init });
    return answer();
  });
  return calls;
}

afterEach(() => vi.unstubAllGlobals());

describe("API client", () => {
  it("sends the list filters under the API's query names and leaves empty ones out", async () => {
    const calls = stubFetch(async () => new Response('{"receipts":[],"totalCount":0,"limit":50}'));
    await listReceiptRows({ dateFrom: "2024-05-01", dateTo: "", store: "100%", payment: "現金", minAmount: 0 }, 50);
    const url = new URL(calls[0].url, "http://x");
    expect(url.pathname).toBe("/api/receipts");
    expect([...url.searchParams]).toEqual([
      ["date_from", "2024-05-01"],
      ["store", "100%"],
      ["payment", "現金"],
      ["min_amount", "0"],
      ["limit", "50"],
      ["compact", "true"],
    ]);
  });

  it("asks for the filtered sum alone, without rows, and answers the amount", async () => {
    const calls = stubFetch(async () => new Response('{"receipts":[],"totalCount":3,"totalAmount":2084,"limit":0,"offset":0}'));
    const answer = await filteredTotal({ dateFrom: "", dateTo: "2024-05-31", store: "喫茶", payment: "", minAmount: null });
    expect(answer).toEqual({ ok: true, value: 2084 });
    const url = new URL(calls[0].url, "http://x");
    expect([...url.searchParams]).toEqual([
      ["date_to", "2024-05-31"],
      ["store", "喫茶"],
      ["limit", "0"],
      ["with_total", "true"],
    ]);
  });

  it("sends JSON bodies with their content type and the patch under `patch`", async () => {
    const calls = stubFetch(async () => new Response('{"id":"r","updated":true,"warnings":[],"diff":{}}'));
    await updateReceiptIfMatch("rcpt_1/x", { total: 100 }, true, null);
    expect(calls[0].url).toBe("/api/receipts/rcpt_1%2Fx");
    expect(calls[0].init.method).toBe("PATCH");
    expect((calls[0].init.headers as Record<string, string>)["Content-Type"]).toBe("application/json");
    expect(JSON.parse(calls[0].init.body as string)).toEqual({ patch: { total: 100 }, allowWarnings: true });
    await mergeStore(3, 7);
    expect(calls[1].url).toBe("/api/stores/3/merge");
    expect(JSON.parse(calls[1].init.body as string)).toEqual({ into: 7 });
    await importJson({ version: "1", receipts: [], allowWarnings: false });
    expect(JSON.parse(calls[2].init.body as string)).toEqual({ version: "1", receipts: [], allowWarnings: false });
  });

  it("answers domain errors as values", async () => {
    stubFetch(async () => new Response('{"error":{"code":"not_found","message":"receipt x が見つかりません"}}'));
    expect(await getReceiptTagged("x")).toEqual({
      ok: true,
      value: { value: { error: { code: "not_found", message: "receipt x が見つかりません" } }, etag: null },
    });
  });

  it.each([
    ["no connection", async () => Promise.reject(new TypeError("Failed to fetch")), "network"],
    ["a refused request", async () => new Response("bad", { status: 422 }), "http"],
    ["a server error", async () => new Response("boom", { status: 500 }), "http"],
    ["a body that is not JSON", async () => new Response("<html>"), "bad_json"],
  ])("turns %s into a transport failure", async (_name, answer, kind) => {
    stubFetch(answer as () => Promise<Response>);
    const result = await getReceiptTagged("x");
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.failure.kind).toBe(kind);
  });

  it("tells listeners about requests that may change data, not about reads", async () => {
    stubFetch(async () => new Response("{}"));
    let changes = 0;
    const stop = onMutation(() => changes++);
    await getReceiptTagged("x");
    await updateReceiptIfMatch("x", { note: "n" }, false, null);
    stop();
    await updateReceiptIfMatch("x", { note: "n" }, false, null);
    expect(changes).toBe(1);
  });

  // The status line arrived, then the connection dropped before the body did.
  function unreadableBody(status: number): Response {
    const response = new Response("{}", { status });
    const dropped = () => Promise.reject(new TypeError("network error while reading the body"));
    Object.defineProperty(response, "text", { value: dropped });
    Object.defineProperty(response, "json", { value: dropped });
    return response;
  }

  it.each([
    ["a read", () => listReceiptRows({}, 50)],
    ["a change", () => mergeStore(3, 7)],
    ["a versioned read", () => getReceiptTagged("x")],
    ["a versioned change", () => updateReceiptIfMatch("x", { note: "n" }, false, "\"v1\"")],
    ["the review list", () => listNeedingReview(10)],
    ["a review mark", () => markReviewed("x")],
    ["one receipt's findings", () => reviewFindingsOf("x", "2024-05-01")],
    ["a photo change", () => removePhoto("x")],
  ])("answers a body that fails to arrive on %s as a network failure", async (_name, request) => {
    for (const status of [200, 412, 500]) {
      stubFetch(async () => unreadableBody(status));
      const result = await request();
      expect(result).toEqual({ ok: false, failure: { kind: "network", detail: expect.stringContaining("reading the body") } });
    }
  });
});
