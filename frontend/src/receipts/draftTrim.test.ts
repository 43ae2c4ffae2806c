import { describe, expect, it } from "vitest";
import { draftToBody, emptyDraft } from "./draft";

describe("draftToBody sends texts without surrounding white space", () => {
  it.each([
    ["full-width and trailing spaces of a store", "まるやまストア　桜台店 ", "まるやまストア　桜台店"],
    ["an ideographic space before the name", "\u3000まるやまストア", "まるやまストア"],
  ])("%s", (_name, typed, sent) => {
    const draft = emptyDraft();
    draft.store.name = typed;
    draft.store.address = ` 東京都\u3000`;
    draft.items = [{ ...draft.items[0], name: " 牛乳\u3000", price: "100", category: " 食費 " }];
    draft.note = "\u3000メモ ";
    const { body } = draftToBody(draft);
    expect(body.store.name).toBe(sent);
    expect(body.store.address).toBe("東京都");
    expect(body.items[0].name).toBe("牛乳");
    expect(body.items[0].category).toBe("食費");
    expect(body.note).toBe("メモ");
  });
});
