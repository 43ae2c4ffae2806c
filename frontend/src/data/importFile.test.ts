import { describe, expect, it } from "vitest";
import { prepareImport } from "./importFile";

describe("prepareImport", () => {
  it("sends only the members the API declares", () => {
    const text = JSON.stringify({ version: "1", exportedAt: "2024-05-31T00:00:00Z", receipts: [{ total: 1 }], extra: 1 });
    expect(prepareImport(text, true)).toEqual({
      ok: true,
      body: { version: "1", receipts: [{ total: 1 }], allowWarnings: true, exportedAt: "2024-05-31T00:00:00Z" },
    });
  });

  it("passes a missing version as null so the server names the version problem", () => {
    const prepared = prepareImport(JSON.stringify({ receipts: [] }), false);
    expect(prepared.ok && prepared.body.version).toBeNull();
  });

  it.each([
    ["not json", "{", "JSON"],
    ["an array", "[]", "オブジェクト"],
    ["a numeric version", '{"version": 1, "receipts": []}', "バージョン"],
    ["no receipts", '{"version": "1"}', "receipts"],
    ["receipts not a list", '{"version": "1", "receipts": {}}', "配列"],
    ["a receipt that is not an object", '{"version": "1", "receipts": [{}, "x"]}', "2 件目"],
  ])("refuses %s", (_name, text, fragment) => {
    const prepared = prepareImport(text, false);
    expect(prepared.ok).toBe(false);
    if (!prepared.ok) expect(prepared.message).toContain(fragment);
  });
});
