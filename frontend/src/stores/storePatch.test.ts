import { describe, expect, it } from "vitest";
import { storePatchFrom } from "./storePatch";

const store = { id: 3, name: "みどり商店", address: "世田谷", phone: null, registrationNumber: "T1234567890123", receiptCount: 2 };
const form = { name: "みどり商店", address: "世田谷", phone: "", registrationNumber: "T1234567890123" };

describe("storePatchFrom", () => {
  it.each([
    ["unchanged", {}, {}],
    ["renamed", { name: "みどり商店 本店" }, { name: "みどり商店 本店" }],
    ["renamed with spaces around", { name: "\u3000みどり商店 本店 " }, { name: "みどり商店 本店" }],
    ["only spaces added", { name: "みどり商店\u3000" }, {}],
    ["address emptied", { address: "  " }, { address: null }],
    ["phone added", { phone: "03-1234-5678" }, { phone: "03-1234-5678" }],
    ["number cleared", { registrationNumber: "" }, { registrationNumber: null }],
  ])("%s", (_name, change, patch) => {
    expect(storePatchFrom(store, { ...form, ...change })).toEqual(patch);
  });
});
