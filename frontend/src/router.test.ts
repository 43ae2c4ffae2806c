import { describe, expect, it } from "vitest";
import { parseRoute, withPlatform } from "./router";

describe("parseRoute", () => {
  it.each([
    ["/", { name: "list" }],
    ["/receipts", { name: "list" }],
    ["/receipts/", { name: "list" }],
    ["/receipts/new", { name: "new" }],
    ["/receipts/rcpt_20240501_0a1b2c3d", { name: "receipt", id: "rcpt_20240501_0a1b2c3d" }],
    ["/receipts/a%2Fb", { name: "receipt", id: "a/b" }],
    ["/summary", { name: "summary" }],
    ["/stores", { name: "stores" }],
    ["/data", { name: "data" }],
    ["/trash", { name: "trash" }],
    ["/trash/", { name: "trash" }],
    ["/budgets", { name: "budgets" }],
    ["/receipts/x/y", { name: "notFound" }],
    ["/favicon.ico", { name: "notFound" }],
  ])("%s", (path, route) => {
    expect(parseRoute(path)).toEqual(route);
  });
});

describe("withPlatform", () => {
  it.each([
    ["/summary", "", "/summary"],
    ["/summary", "?store=x&date_from=2024-05-01", "/summary"],
    ["/summary", "?platform=macos-unified&store=x", "/summary?platform=macos-unified"],
    ["/?store=%E5%BA%97", "?platform=macos-unified", "/?store=%E5%BA%97&platform=macos-unified"],
    ["/?platform=other", "?platform=macos-unified", "/?platform=other"],
  ])("%s from %s", (path, search, expected) => {
    expect(withPlatform(path, search)).toBe(expected);
  });
});
