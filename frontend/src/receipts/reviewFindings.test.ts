import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { forgetFindings, handOverFindings, keepFindings, recallFindings, takeFindings } from "./reviewFindings";

const FOUND = {
  warnings: ["items合計(672)とtotal(692)が20円ズレています"],
  notices: [{ code: "possible_duplicate", message: "同じレシートかもしれません", receiptId: "rcpt_b" }],
};

describe("findings of 要確認 in 詳細", () => {
  let stored: Map<string, string>;
  beforeEach(() => {
    stored = new Map();
    const sessionStorage = {
      getItem: (key: string) => stored.get(key) ?? null,
      setItem: (key: string, value: string) => void stored.set(key, value),
      removeItem: (key: string) => void stored.delete(key),
    };
    Object.assign(globalThis, { window: { sessionStorage } });
  });
  afterEach(() => {
    delete (globalThis as { window?: unknown }).window;
  });

  it("are handed over once, for the receipt opened", () => {
    handOverFindings("rcpt_a", FOUND);
    expect(takeFindings("rcpt_b")).toBeNull();
    expect(takeFindings("rcpt_a")).toEqual(FOUND);
    expect(takeFindings("rcpt_a")).toBeNull();
  });

  it.each([
    ["the same receipt as it was", "rcpt_a", '"v1"', FOUND],
    ["the receipt changed since", "rcpt_a", '"v2"', null],
    ["another receipt", "rcpt_b", '"v1"', null],
  ])("come back after a reload of %s", (_, id, etag, expected) => {
    keepFindings("rcpt_a", '"v1"', FOUND);
    expect(recallFindings(id, etag)).toEqual(expected);
  });

  it("are gone once the receipt is saved, and a damaged entry recalls nothing", () => {
    keepFindings("rcpt_a", '"v1"', FOUND);
    forgetFindings();
    expect(recallFindings("rcpt_a", '"v1"')).toBeNull();
    stored.set("norimo.reviewFindings", "{not json");
    expect(recallFindings("rcpt_a", '"v1"')).toBeNull();
    stored.set("norimo.reviewFindings", JSON.stringify({ id: "rcpt_a", etag: '"v1"', findings: { warnings: "x" } }));
    expect(recallFindings("rcpt_a", '"v1"')).toBeNull();
  });
});
