import { describe, expect, it } from "vitest";
import { csvExportUrl } from "../api/client";
import { attachmentName, csvOutcomeText } from "./csvDownload";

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

  it("asks for the list's filters under the API's names, leaving empty ones out", () => {
    const url = csvExportUrl(
      { dateFrom: "2024-05-01", dateTo: "", store: "A&B", payment: "", minTotal: 1000, maxTotal: null },
      "items",
      "cp932",
    );
    expect(url).toBe("/api/export/csv?kind=items&encoding=cp932&date_from=2024-05-01&store=A%26B&min_total=1000");
  });
});
