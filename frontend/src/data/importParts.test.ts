import { describe, expect, it } from "vitest";
import type { ApiAnswer, ImportBody } from "../api/client";
import type { ErrorEnvelope, ImportSummary } from "../api/types";
import { runImportJob, type JobMessage } from "./importJob";
import { emptySummary, importInParts, partRanges, unfinishedText, withPart, type ImportEnd, type PartRange } from "./importParts";

// A server that answers each receipt by its `total`: odd totals are duplicates, the rest stored;
// it records the bodies it was sent, and fails the part numbers given.
function fakeServer(fail: Record<number, ApiAnswer<ImportSummary | ErrorEnvelope>> = {}) {
  const bodies: ImportBody[] = [];
  const send = async (body: ImportBody): Promise<ApiAnswer<ImportSummary | ErrorEnvelope>> => {
    bodies.push(body);
    const failure = fail[bodies.length - 1];
    if (failure) return failure;
    const results = body.receipts.map((r, index) => {
      const duplicate = (r as { total: number }).total % 2 === 1;
      return { index, status: duplicate ? "duplicate" : "ok", warnings: [] } as unknown as ImportSummary["results"][number];
    });
    const duplicates = results.filter((r) => r.status === "duplicate").length;
    return { ok: true, value: { imported: results.length - duplicates, duplicates, warnings: 0, errors: 0, results } };
  };
  return { bodies, send };
}

const receipts = (n: number) => Array.from({ length: n }, (_, i) => ({ total: i, store: { name: `店${i}` } }));

async function run(n: number, options: { fail?: Parameters<typeof fakeServer>[0]; cancelAfter?: number } = {}) {
  const server = fakeServer(options.fail);
  let summary = emptySummary();
  const parts: PartRange[] = [];
  const end = await importInParts({
    receipts: receipts(n),
    version: "1",
    exportedAt: "2026-12-15T00:00:00Z",
    allowWarnings: true,
    send: server.send,
    onPart: (part, range) => {
      summary = withPart(summary, part);
      parts.push(range);
    },
    cancelled: () => options.cancelAfter !== undefined && parts.length >= options.cancelAfter,
  });
  return { end, summary, parts, bodies: server.bodies };
}

describe("partRanges", () => {
  it.each([
    [0, []],
    [1, [[0, 1]]],
    [1000, [[0, 1000]]],
    [1001, [[0, 1000], [1000, 1001]]],
    [2500, [[0, 1000], [1000, 2000], [2000, 2500]]],
  ])("cuts %i receipts into parts of at most 1000, in file order", (total, expected) => {
    expect(partRanges(total).map((r) => [r.start, r.end])).toEqual(expected);
  });
});

describe("importInParts", () => {
  it("sends a large file in consecutive parts and answers for the whole file", async () => {
    const { end, summary, bodies } = await run(2500);
    expect(end).toEqual({ kind: "finished", total: 2500 });
    expect(bodies.map((b) => b.receipts.length)).toEqual([1000, 1000, 500]);
    expect(bodies[1].receipts[0]).toEqual({ total: 1000, store: { name: "店1000" } });
    expect(bodies.every((b) => b.version === "1" && b.allowWarnings && b.exportedAt === "2026-12-15T00:00:00Z")).toBe(true);
    expect(summary.results.map((r) => r.index)).toEqual(Array.from({ length: 2500 }, (_, i) => i));
    expect(summary.results[2499].status).toBe("duplicate");
    expect([summary.imported, summary.duplicates, summary.warnings, summary.errors]).toEqual([1250, 1250, 0, 0]);
  });

  it("sends an empty file once, so that the server judges it", async () => {
    const { end, bodies } = await run(0);
    expect(end).toEqual({ kind: "finished", total: 0 });
    expect(bodies).toHaveLength(1);
  });

  it("stops after the part being sent when cancelled", async () => {
    const { end, summary, bodies } = await run(3500, { cancelAfter: 2 });
    expect(end).toEqual({ kind: "cancelled", done: 2000, total: 3500 });
    expect(bodies).toHaveLength(2);
    expect(summary.results).toHaveLength(2000);
    expect(unfinishedText(end as Exclude<ImportEnd, { kind: "finished" }>, summary)).toContain("1〜2000 件目までは処理しました");
  });

  it.each([
    ["the server's error envelope", { ok: true, value: { error: { code: "too_many_items", message: "多すぎます" } } } as const, "refused", false],
    ["a dropped connection", { ok: false, failure: { kind: "network", detail: "reset" } } as const, "transport", true],
  ])("stops at a part that fails as a whole: %s", async (_name, failure, kind, maybeStored) => {
    const { end, summary, bodies } = await run(2500, { fail: { 1: failure } });
    expect(bodies).toHaveLength(2);
    expect(end).toMatchObject({ kind: "failed", part: { start: 1000, end: 2000 }, total: 2500, reason: { kind } });
    expect(summary.results).toHaveLength(1000);
    const text = unfinishedText(end as Exclude<ImportEnd, { kind: "finished" }>, summary, "理由。");
    expect(text).toContain("1001〜2000 件目の読み込みで止まりました。理由。");
    expect(text).toContain("1〜1000 件目までは処理しました（登録 500 件、重複 500 件、警告 0 件、エラー 0 件）");
    expect(text).toContain("同じファイルをもう一度読み込むと");
    expect(text.includes("一部が登録されている場合があります")).toBe(maybeStored);
  });

  it("says that nothing is stored when the first part fails", async () => {
    const { end, summary } = await run(1500, { fail: { 0: { ok: false, failure: { kind: "http", status: 500, detail: "" } } } });
    expect(unfinishedText(end as Exclude<ImportEnd, { kind: "finished" }>, summary)).toContain("まだ 1 件も登録していません");
  });
});

describe("runImportJob", () => {
  const job = async (text: string) => {
    const server = fakeServer();
    const messages: JobMessage[] = [];
    await runImportJob(new Blob([text]), false, server.send, (m) => messages.push(m), () => false);
    return { messages, bodies: server.bodies };
  };

  it("parses the file once and tells the parts with what the result table shows of each receipt", async () => {
    const file = { version: "1", exportedAt: "2026-12-15T00:00:00Z", receipts: [
      ...Array.from({ length: 1001 }, (_, i) => ({ store: { name: `店${i}`, address: "x" }, transaction: { date: "2024-05-01", time: "10:00" }, total: i * 2, items: [{ name: "牛乳" }] })),
    ] };
    const { messages, bodies } = await job(JSON.stringify(file));
    // Each part is told as it leaves (the server may store it though no answer comes back) and
    // with its answer.
    expect(messages.map((m) => m.type)).toEqual(["parsed", "sending", "part", "sending", "part", "end"]);
    expect(messages[0]).toEqual({ type: "parsed", total: 1001 });
    expect(messages[3]).toEqual({ type: "sending", range: { start: 1000, end: 1001 } });
    const last = messages[4] as Extract<JobMessage, { type: "part" }>;
    expect(last.range).toEqual({ start: 1000, end: 1001 });
    expect(last.part.results[0].index).toBe(1000);
    expect(last.glimpses).toEqual([{ store: { name: "店1000" }, transaction: { date: "2024-05-01" }, total: 2000 }]);
    expect(bodies[1].receipts[0]).toEqual(file.receipts[1000]);
  });

  it("refuses a file that is not an export before sending anything", async () => {
    const { messages, bodies } = await job('{"version": "1"}');
    expect(messages).toEqual([{ type: "refused", message: expect.stringContaining("receipts") }]);
    expect(bodies).toHaveLength(0);
  });
});
