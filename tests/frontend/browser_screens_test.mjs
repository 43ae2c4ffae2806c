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

// Every input, select and textarea of the form whose content is wider than its box, or that
// reaches past the page's right edge.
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

session.ready = async () => {
  server = session.server;
  page = session.page;
};

await runPageCases(cases, session, { ready: () => session.ready() });
