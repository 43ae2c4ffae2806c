// Browser tests of how the detail screen and its neighbours fit and read: no field of 詳細 cuts
// its content at 1280 and 1440 px, with a photo or without; a phone gets 44 px touch targets and
// a sideways table that says so; 変更履歴 tells an item's edit as one change and shows photos as
// pictures; a photo keeps the turn chosen for it; 店舗マスタ offers to merge one shop written
// twice; the form learns a name only from its second use and fills its 軽減 mark.
//
//   node browser_screens_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import { deflateSync } from "node:zlib";
import { assert, assertEqual, caseList, pageSession, parseArgs, runPageCases } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2));
const session = pageSession(args, { timeout: 10000 });
const { cases, test } = caseList();

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

// A w×h greyscale PNG, darker towards its bottom, so that a turned photo looks turned.
function pngOf(w, h) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header[8] = 8;
  header[9] = 0;
  const rows = Buffer.alloc((w + 1) * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) rows[y * (w + 1) + 1 + x] = 250 - Math.floor((200 * y) / h);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const FIRST_PHOTO = pngOf(300, 500);
const SECOND_PHOTO = pngOf(500, 300);

function receipt(storeName, items, extra = {}) {
  const total = items.reduce((sum, item) => sum + item.price * (item.quantity ?? 1), 0);
  return {
    store: { name: storeName, address: "東京都練馬区桜台一丁目二番三号 サクラダイビル1階", phone: "03-1234-5678", registrationNumber: "T1234567890123" },
    transaction: { date: "2026-11-05", time: "18:05" },
    items: items.map((item) => ({ quantity: 1, reducedTax: false, category: null, ...item })),
    total,
    payment: { method: "クレジット", amount: total },
    ...extra,
  };
}

const WIDE_ITEMS = [
  { name: "ボックスティッシュ 5箱パック", price: 1480, quantity: 12, category: "日用品" },
  { name: "牛乳 1L", price: 248, reducedTax: true, category: "食費" },
  { name: "値引", price: -100, category: "日用品" },
];

let server;
let page;
const ids = {};
const shot = session.shot;

async function putPhoto(id, bytes) {
  const response = await fetch(`${server.base}/api/receipts/${id}/photo`, {
    method: "PUT",
    headers: { Authorization: `Bearer ${server.token}`, "Content-Type": "image/png" },
    body: bytes,
  });
  assert(response.ok, `photo stored: HTTP ${response.status}`);
}

// Every input, select and textarea of the form whose content is wider than its box, every control
// that reaches out of its fieldset, and a page that scrolls sideways.
function clippedFields() {
  return page.evaluate(() => {
    const problems = [];
    const right = document.documentElement.clientWidth;
    for (const field of document.querySelectorAll(".receipt-detail form input:not([type=checkbox]):not([type=file]), .receipt-detail form select, .receipt-detail form textarea")) {
      const box = field.getBoundingClientRect();
      if (box.width === 0) continue;
      const name = field.getAttribute("aria-label") ?? field.id;
      if (field.scrollWidth > field.clientWidth) problems.push(`${name}: ${field.scrollWidth} > ${field.clientWidth}`);
      if (box.right > right + 0.5) problems.push(`${name}: ends at ${Math.round(box.right)} past ${right}`);
      if (field.tagName === "SELECT") {
        // A select's text is cut without making it scroll: compare the chosen text with the box.
        const probe = document.createElement("span");
        probe.style.cssText = `position:absolute;visibility:hidden;white-space:pre;font:${getComputedStyle(field).font}`;
        probe.textContent = field.selectedOptions[0]?.textContent ?? "";
        document.body.append(probe);
        const needed = probe.getBoundingClientRect().width + 24; // the arrow
        probe.remove();
        if (needed > field.clientWidth) problems.push(`${name}: needs ${Math.round(needed)} in ${field.clientWidth}`);
      }
    }
    // Nothing reaches out of its box (a fieldset of the form).
    for (const box of document.querySelectorAll(".receipt-detail form fieldset")) {
      const edge = box.getBoundingClientRect().right;
      for (const control of box.querySelectorAll("input, select, textarea, button")) {
        const r = control.getBoundingClientRect();
        if (r.width > 0 && r.right > edge + 0.5) {
          problems.push(`${control.getAttribute("aria-label") ?? control.id ?? control.textContent}: out of its box by ${Math.round(r.right - edge)}`);
        }
      }
    }
    if (document.documentElement.scrollWidth > right) problems.push(`the page scrolls sideways: ${document.documentElement.scrollWidth} > ${right}`);
    return problems;
  });
}

test("set-up: receipts with wide values, one with a photo", async () => {
  const answer = await server.api("POST", "/api/receipts", {
    receipts: [
      receipt("ドラッグストア ひまわり 桜台駅前店", WIDE_ITEMS),
      receipt("ドラッグストア ひまわり 桜台駅前店", WIDE_ITEMS, { transaction: { date: "2026-11-06", time: "10:00" } }),
    ],
    allowWarnings: true,
  });
  [ids.bare, ids.photo] = answer.results.map((r) => r.id);
  assert(ids.bare && ids.photo, JSON.stringify(answer));
  await putPhoto(ids.photo, FIRST_PHOTO);
});

for (const width of [1280, 1440]) {
  for (const which of ["photo", "bare"]) {
    test(`詳細 at ${width} px ${which === "photo" ? "beside a photo" : "without a photo"} cuts no field's content`, async () => {
      await page.setViewportSize({ width, height: 900 });
      await page.goto(`${server.base}/receipts/${ids[which]}`);
      await page.getByLabel("品目1 単価").waitFor();
      if (which === "photo") await page.getByTestId("receipt-photo").waitFor();
      else await page.getByText("写真はありません").waitFor();
      await page.waitForTimeout(150);
      await shot(`detail-${width}-${which}`);
      assertEqual(await clippedFields(), [], "fields whose content is cut");
    });
  }
}

test("at 390 px the 軽減 tick and the period buttons are 44 px targets", async () => {
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(`${server.base}/receipts/${ids.bare}`);
  const tick = page.getByLabel("品目1 軽減税率");
  await tick.waitFor();
  const target = await tick.evaluate((input) => {
    const box = input.closest("label").getBoundingClientRect();
    return [Math.round(box.width), Math.round(box.height)];
  });
  assert(target[0] >= 44 && target[1] >= 44, `the 軽減 tick's target is ${target.join("×")}`);
  // A tap on the target's edge ticks it.
  const box = await tick.evaluate((input) => {
    input.closest("label").scrollIntoView({ block: "center" });
    const r = input.closest("label").getBoundingClientRect();
    return { x: r.left + 3, y: r.top + 3 };
  });
  const before = await tick.isChecked();
  await page.mouse.click(box.x, box.y);
  assertEqual(await tick.isChecked(), !before, "ticked from the target's edge");
  await shot("detail-390");
  await page.getByRole("button", { name: "変更を取り消す" }).click();

  await page.goto(`${server.base}/summary`);
  const period = page.getByRole("radiogroup", { name: "期間" });
  await period.waitFor();
  const sizes = await period.locator("label").evaluateAll((labels) =>
    labels.map((l) => [l.textContent, Math.round(l.getBoundingClientRect().width), Math.round(l.getBoundingClientRect().height)]),
  );
  for (const [text, w, h] of sizes) assert(w >= 44 && h >= 44, `${text}: ${w}×${h}`);
  assert(sizes.some(([text]) => text === "先月"), JSON.stringify(sizes));
  await shot("summary-390");
});

test("at 390 px the 税率別 table says that it scrolls and takes the keyboard", async () => {
  const table = page.getByRole("region", { name: "税率別の表" });
  await page.getByRole("radio", { name: "期間指定" }).check();
  await page.getByLabel("開始日").fill("2026-11-01");
  await page.getByLabel("終了日").fill("2026-11-30");
  await table.waitFor();
  await page.getByTestId("scroll-hint").waitFor();
  assert((await page.getByTestId("scroll-hint").textContent()).includes("右"), "the hint points right");
  assertEqual(await table.getAttribute("tabindex"), "0", "the box is focusable");
  await table.focus();
  for (let i = 0; i < 30; i++) await page.keyboard.press("ArrowRight");
  const scrolled = await table.evaluate((box) => box.scrollLeft);
  assert(scrolled > 0, "the arrow keys scroll it");
  await page.getByTestId("scroll-hint").filter({ hasText: "左" }).waitFor();
  await shot("tax-table-390");
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.getByTestId("scroll-hint").waitFor({ state: "detached" });
  assertEqual(await table.getAttribute("tabindex"), null, "a table that fits is not a stop of the keyboard");
});

test("変更履歴 tells a price and a category edit as one change of the item each", async () => {
  await page.setViewportSize({ width: 1280, height: 900 });
  const stored = await server.api("GET", `/api/receipts/${ids.bare}`);
  const items = stored.items.map((item, i) => (i === 0 ? { ...item, price: 1380 } : i === 2 ? { ...item, category: "雑貨" } : item));
  await server.api("PATCH", `/api/receipts/${ids.bare}`, { patch: { items, total: 16708, payment: { amount: 16708 } }, allowWarnings: true });
  await page.goto(`${server.base}/receipts/${ids.bare}`);
  await page.getByRole("button", { name: "変更履歴" }).click();
  const changes = page.locator('.version[data-version="2"] .version-changes li');
  await changes.first().waitFor();
  const texts = await changes.allTextContents();
  assert(texts.includes("「ボックスティッシュ 5箱パック」の単価: ¥1,480 → ¥1,380"), JSON.stringify(texts));
  assert(texts.includes("「値引」の分類: 日用品 → 雑貨"), JSON.stringify(texts));
  assert(!texts.some((t) => t.startsWith("削除") || t.startsWith("追加")), JSON.stringify(texts));
});

test("変更履歴 shows a replaced photo as both pictures, the old one served from its version", async () => {
  await putPhoto(ids.photo, SECOND_PHOTO);
  await page.goto(`${server.base}/receipts/${ids.photo}`);
  await page.getByRole("button", { name: "変更履歴" }).click();
  const pictures = page.locator('.version[data-version="3"] [data-testid="version-photos"] img');
  await pictures.first().waitFor();
  await page.waitForFunction(
    () => [...document.querySelectorAll('.version[data-version="3"] [data-testid="version-photos"] img')].every((img) => img.naturalWidth > 0),
  );
  const sizes = await pictures.evaluateAll((imgs) => imgs.map((img) => [img.naturalWidth, img.naturalHeight]));
  // The first photo is tall, the second wide: each version shows its own.
  assert(sizes.length === 2 && sizes[0][1] > sizes[0][0] && sizes[1][0] > sizes[1][1], JSON.stringify(sizes));
  const text = await page.locator('.version[data-version="3"] .version-changes').textContent();
  assert(text.includes("写真を差し替え") && !/[0-9a-f]{16}/.test(text), text);
  await page.locator('.version[data-version="2"] [data-testid="version-photos"] img').first().waitFor();
  await page.locator(".history-panel").screenshot({ path: `${session.out}/history-photos.png` });
});

test("a photo turned either way keeps its turn after a reload, and a new photo starts upright", async () => {
  await page.goto(`${server.base}/receipts/${ids.photo}`);
  const frame = page.getByTestId("photo-frame");
  await page.getByTestId("receipt-photo").waitFor();
  await page.getByRole("button", { name: "左に 90° 回転" }).click();
  assertEqual(await frame.getAttribute("data-turns"), "3", "a quarter turn back");
  await page.getByRole("button", { name: "右に 90° 回転" }).click();
  await page.getByRole("button", { name: "右に 90° 回転" }).click();
  assertEqual(await frame.getAttribute("data-turns"), "1", "then two forward");
  await page.waitForFunction(async (id) => {
    const answer = await fetch(`/api/receipts/${id}/photo/rotation`).then((r) => r.json());
    return answer.quarterTurns === 1;
  }, ids.photo);
  await page.reload();
  await page.getByTestId("receipt-photo").waitFor();
  await page.waitForFunction(() => document.querySelector('[data-testid="photo-frame"]')?.dataset.turns === "1");
  await shot("photo-turned");
  await putPhoto(ids.photo, FIRST_PHOTO);
  await page.reload();
  await page.getByTestId("receipt-photo").waitFor();
  await page.waitForTimeout(200);
  assertEqual(await frame.getAttribute("data-turns"), "0", "another photo starts upright");
});

test("店舗マスタ offers to merge a shop typed by hand into the one the assistant read", async () => {
  await server.api("POST", "/api/receipts", {
    receipts: [
      receipt("ドラッグストアひまわり 桜台駅前店", [{ name: "目薬", price: 598 }], {
        store: { name: "ドラッグストアひまわり 桜台駅前店", address: null, phone: null, registrationNumber: null },
        transaction: { date: "2026-11-07", time: "09:00" },
      }),
    ],
    allowWarnings: true,
  });
  await page.goto(`${server.base}/stores`);
  const offers = page.getByTestId("same-shop-offers");
  await offers.waitFor();
  await shot("stores-offer");
  await offers.getByRole("button", { name: "統合…" }).click();
  await page.getByRole("button", { name: "統合する" }).click();
  await offers.waitFor({ state: "detached" });
  const stores = await server.api("GET", "/api/stores");
  assertEqual(stores.length, 1, "one store left");
  assert(stores[0].address?.includes("桜台"), "the store with the address stays");
});

test("the form offers a category only from its second use and fills a known item's 軽減 mark", async () => {
  await server.api("POST", "/api/receipts", {
    receipts: [
      receipt("やおや", [{ name: "りんご", price: 120, reducedTax: true, category: "食費食費" }], { transaction: { date: "2026-11-08", time: "09:00" } }),
    ],
    allowWarnings: true,
  });
  await page.goto(`${server.base}/receipts/new`);
  await page.getByLabel("品目1 品名").waitFor();
  await page.waitForFunction(() => document.querySelectorAll("#category-options option").length > 0);
  const categories = await page.locator("#category-options option").evaluateAll((o) => o.map((x) => x.value));
  assert(!categories.includes("食費食費"), `a category typed once is not offered: ${categories.join(",")}`);
  assert(categories.includes("日用品"), "the fixed list is");
  await page.getByLabel("品目1 品名").fill("牛乳 1L");
  assertEqual(await page.getByLabel("品目1 分類").inputValue(), "食費", "the category of 牛乳 1L");
  assertEqual(await page.getByLabel("品目1 軽減税率").isChecked(), true, "its 軽減 mark");
  await page.getByLabel("品目1 品名").fill("");
  await page.getByLabel("品目1 分類").fill("");
  await page.getByLabel("品目1 品名").fill("りんご");
  assertEqual(await page.getByLabel("品目1 分類").inputValue(), "", "a category typed once is not filled in");
});

session.ready = async () => {
  server = session.server;
  page = session.page;
};

await runPageCases(cases, session, { ready: () => session.ready() });
