import { describe, expect, it } from "vitest";
import { csvExportUrl } from "../api/client";
import { attachmentName, csvOutcomeText, csvSaveResult } from "./csvDownload";

describe("CSV downloads", () => {
  it.each([
    ['attachment; filename="norimo-items-20241231-235959.csv"', "norimo-items-20241231-235959.csv"],
    [null, "norimo.csv"],
    ["attachment", "norimo.csv"],
  ])("names the file of %s", (disposition, name) => {
    expect(attachmentName(disposition, "norimo.csv")).toBe(name);
  });

  it("says what CP932 replaced, and nothing when nothing was", () => {
    expect(csvOutcomeText({ ok: true, fileName: "a.csv", replaced: 0 })).toBe("a.csv をダウンロードしました。");
    expect(csvOutcomeText({ ok: true, fileName: "a.csv", replaced: 3 })).toContain("3 文字を「?」に置き換えました");
    expect(csvOutcomeText({ ok: false, error: "max_total は円単位の整数で指定してください" })).toContain("max_total");
  });

  it.each([
    [{ ok: true, path: "/home/a/家計簿.csv", replaced: 2 }, "/home/a/家計簿.csv に保存しました。", "2 文字を「?」に置き換えました"],
    [{ ok: true, path: "/home/a/b.csv" }, "/home/a/b.csv に保存しました。", "保存しました。"],
    [{ ok: false, error: "kind は receipts か items で指定してください: 'x'" }, "CSV を書き出せませんでした", "kind は"],
  ])("tells what the desktop window's save dialog did: %j", (answer, start, part) => {
    const result = csvSaveResult(answer);
    expect(result).not.toBeNull();
    const text = csvOutcomeText(result!);
    expect(text.startsWith(start)).toBe(true);
    expect(text).toContain(part);
  });

  it("says nothing when the save dialog was cancelled", () => {
    expect(csvSaveResult({ ok: false, cancelled: true })).toBeNull();
  });

  it("asks for the list's filters under the API's names, leaving empty ones out", () => {
    const url = csvExportUrl(
      { dateFrom: "2024-05-01", dateTo: "", store: "A&B", payment: "", minTotal: 1000, maxTotal: null },
      "items",
      "cp932",
    );
    expect(url).toBe("/api/export/csv?kind=items&encoding=cp932&date_from=2024-05-01&store=A%26B&min_total=1000");
  });
});
