import { describe, expect, it } from "vitest";
import { emptySummary } from "./importParts";
import { progressNote, stoppedImportText } from "./importSession";

describe("the note of an import that a closed page stopped", () => {
  const summary = emptySummary();
  // A file of 250 receipts in parts of 100: the page goes away at each step in turn.
  it.each([
    ["while the first part is on its way", [{ type: "sending", range: { start: 0, end: 100 } }], 0, 100],
    ["after the first answer", [{ type: "sending", range: { start: 0, end: 100 } }, { type: "part", range: { start: 0, end: 100 } }], 100, 100],
    [
      "while the second part is on its way",
      [
        { type: "sending", range: { start: 0, end: 100 } },
        { type: "part", range: { start: 0, end: 100 } },
        { type: "sending", range: { start: 100, end: 200 } },
      ],
      100,
      200,
    ],
  ] as const)("counts every part sent %s", (_name, messages, done, sent) => {
    let note = null as ReturnType<typeof progressNote> | null;
    for (const m of messages) {
      note = progressNote("export.json", 250, m.type === "part" ? { type: "part", part: summary, range: m.range, glimpses: [], offers: [] } : m);
    }
    expect(note).toEqual({ fileName: "export.json", done, total: 250, sent });
    const text = stoppedImportText(note!);
    expect(text).toContain(sent > done ? `${sent} 件目までを送った` : `${done} / 250 件で止まりました`);
    if (sent > done) expect(text).toContain(`${done + 1}〜${sent} 件目は登録されている場合があります`);
  });
});
