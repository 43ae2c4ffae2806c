// Whether a draft holds input that is not stored: compared by what the user can see and type, the
// editor's React keys left out.

import type { Draft } from "./draft";

function visible(draft: Draft): unknown {
  return {
    ...draft,
    items: draft.items.map(({ key: _key, ...item }) => item),
    tax: draft.tax.map(({ key: _key, ...entry }) => entry),
  };
}

export function sameDraft(a: Draft, b: Draft): boolean {
  return JSON.stringify(visible(a)) === JSON.stringify(visible(b));
}
