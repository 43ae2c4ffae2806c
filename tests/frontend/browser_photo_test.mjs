// Browser tests of receipt photos and the review list (要確認): attach a photo through the detail
// screen's form, see it with the region the assistant read, crop to that region, and work a
// warned receipt off the review list.
//
//   node browser_photo_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import { existsSync } from "node:fs";
import path from "node:path";
import { deflateSync } from "node:zlib";
import { assert, assertEqual, caseList, pageSession, parseArgs, runPageCases } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2));
const session = pageSession(args, { timeout: 10000 });

const { cases, test } = caseList();

// A grey w×h PNG with a white "paper" where the receipt lies.
function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function pngOf(w, h, paper) {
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
  header[8] = 8; // bit depth
  header[9] = 0; // greyscale
  const rows = Buffer.alloc((w + 1) * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const inside = x >= paper[0] && x < paper[0] + paper[2] && y >= paper[1] && y < paper[1] + paper[3];
      rows[y * (w + 1) + 1 + x] = inside ? 245 : 90;
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const BBOX = [120, 60, 160, 300];
const PHOTO = pngOf(400, 420, BBOX);

function receipt(storeName, total, extra = {}) {
  return {
    store: { name: storeName, address: null, phone: null, registrationNumber: null },
    transaction: { date: "2024-05-01", time: "18:05" },
    items: [{ name: "弁当", price: 598, quantity: 1, reducedTax: true, category: "食費" }],
    total,
    payment: { method: "現金", amount: total },
    ...extra,
  };
}

let server;
let page;
const ids = {};

const shot = session.shot;

test("set-up: a receipt with a recorded region and one stored past a warning", async () => {
  const answer = await server.api("POST", "/api/receipts", {
    receipts: [
      receipt("あおば弁当", 598, { source: { image: null, bbox: BBOX, detectionId: null } }),
      receipt("ひまわり食堂", 600),
    ],
    allowWarnings: true,
  });
  ids.clean = answer.results[0].id;
  ids.warned = answer.results[1].id;
  assertEqual(answer.results.map((r) => r.warnings.length > 0), [false, true], "which one has warnings");
});

test("a photo attached through the form shows beside the receipt with its region", async () => {
  await page.goto(`${server.base}/receipts/${ids.clean}`);
  await page.getByText("写真はありません").waitFor();
  await page.getByTestId("photo-input").setInputFiles({ name: "IMG_0501.png", mimeType: "image/png", buffer: PHOTO });
  await page.getByText("写真を添付しました。").waitFor();
  const photo = page.getByTestId("receipt-photo");
  await photo.waitFor();
  await page.waitForFunction(() => document.querySelector('[data-testid="receipt-photo"]')?.naturalWidth > 0);
  assertEqual(await photo.evaluate((img) => [img.naturalWidth, img.naturalHeight]), [400, 420], "photo size");
  await page.getByTestId("photo-bbox").waitFor();

  // Beside the editor on this wide window.
  const panel = await page.getByTestId("photo-panel").boundingBox();
  const editor = await page.locator(".detail-with-photo > form").boundingBox();
  assert(panel.x + panel.width <= editor.x + 1, `photo beside the editor: ${JSON.stringify([panel, editor])}`);
  // The item table still fits beside it, every column in sight.
  const sideways = await page.locator("table.items-table").evaluate((t) => {
    const box = t.closest(".table-scroll");
    return box.scrollWidth - box.clientWidth;
  });
  assert(sideways <= 1, `the item table needs ${sideways}px of sideways scrolling beside the photo`);

  const stored = await server.api("GET", `/api/receipts/${ids.clean}`);
  assert(/^[0-9a-f]{64}\.png$/.test(stored.source.image), `stored name: ${stored.source.image}`);
  assertEqual(stored.source.bbox, BBOX, "the region stays");
  await shot("photo-whole");
});

test("cropping to the region fills the frame with it", async () => {
  await page.getByRole("button", { name: "レシート部分" }).click();
  const frame = page.getByTestId("photo-frame");
  await page.waitForFunction(() => document.querySelector('[data-testid="photo-frame"]')?.dataset.fit === "bbox");
  await page.waitForTimeout(100);
  const f = await frame.boundingBox();
  const b = await page.getByTestId("photo-bbox").boundingBox();
  const fills = b.height >= f.height * 0.9 || b.width >= f.width * 0.9;
  assert(fills, `region fills the frame: ${JSON.stringify([f, b])}`);
  const centred = Math.abs(b.x + b.width / 2 - (f.x + f.width / 2)) < 4 && Math.abs(b.y + b.height / 2 - (f.y + f.height / 2)) < 4;
  assert(centred, `region centred: ${JSON.stringify([f, b])}`);
  await page.getByRole("button", { name: "右に 90° 回転" }).click();
  await page.waitForTimeout(100);
  const turned = await page.getByTestId("photo-bbox").boundingBox();
  assert(Math.abs(turned.width / turned.height - b.height / b.width) < 0.05, "the region turned with the photo");
  await shot("photo-cropped");
});

test("大きく表示 shows the photo over the whole window, Esc brings it back", async () => {
  const small = await page.getByTestId("photo-frame").boundingBox();
  await page.getByRole("button", { name: "大きく表示" }).click();
  await page.waitForFunction(() => document.querySelector('[data-testid="photo-viewer"]')?.classList.contains("full-window"));
  const window = page.viewportSize();
  const large = await page.getByTestId("photo-frame").boundingBox();
  assert(large.width > window.width * 0.9 && large.height > window.height * 0.8, `frame ${JSON.stringify(large)} in ${JSON.stringify(window)}`);
  assert(large.width * large.height > small.width * small.height * 2, "larger than beside the form");
  await shot("photo-full-window");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector('[data-testid="photo-viewer"]')?.classList.contains("full-window"));
});

test("the list marks receipts that have a photo", async () => {
  await page.goto(`${server.base}/`);
  await page.locator(`tr[data-id="${ids.clean}"] [data-testid="photo-mark"]`).waitFor();
  assertEqual(await page.locator(`tr[data-id="${ids.warned}"] [data-testid="photo-mark"]`).count(), 0, "no mark without a photo");
});

test("a warned receipt is found in 要確認 and edited off the list", async () => {
  await page.getByTestId("review-nav-count").filter({ hasText: "1" }).waitFor();
  await page.getByRole("link", { name: /要確認/ }).click();
  const item = page.locator(`.review-item[data-id="${ids.warned}"]`);
  await item.waitFor();
  assert((await item.locator(".review-warnings li").count()) >= 1, "its warnings are shown");
  await shot("review-list");
  await item.getByRole("link").click();
  // 詳細 says at the top what 要確認 found, and marks the field it concerns.
  const findings = page.getByTestId("review-findings");
  await findings.waitFor();
  assert(/合計/.test(await findings.textContent()), `findings: ${await findings.textContent()}`);
  await page.locator("#f-total-msg .field-warning").waitFor();
  assertEqual(await page.getByLabel("合計（円）").getAttribute("aria-describedby"), "f-total-msg", "the total is marked");
  await shot("detail-from-review");
  // A reload of 詳細 keeps what 要確認 found.
  await page.reload();
  await findings.waitFor();
  await page.locator("#f-total-msg .field-warning").waitFor();
  await page.getByLabel("合計（円）").fill("598");
  await page.getByLabel("支払金額（円）").fill("598");
  await page.getByRole("button", { name: "保存", exact: true }).click();
  await page.getByText("変更内容").waitFor();
  await page.getByRole("link", { name: /要確認/ }).click();
  await page.getByText("確認が必要なレシートはありません。").waitFor();
  await page.waitForFunction(() => !document.querySelector('[data-testid="review-nav-count"]'));
  const review = await server.api("GET", "/api/receipts?needs_review=true");
  assertEqual(review.totalCount, 0, "nothing left to review");
});

test("taking the photo off asks first, keeps the file, and 元に戻す brings it back", async () => {
  await page.goto(`${server.base}/receipts/${ids.clean}`);
  await page.getByTestId("receipt-photo").waitFor();
  const before = await server.api("GET", `/api/receipts/${ids.clean}`);
  const file = path.join(path.dirname(server.dbPath), "images", before.source.image);
  await page.getByRole("button", { name: "写真を外す" }).click();
  const dialog = page.getByRole("dialog", { name: "写真を外しますか？" });
  await dialog.waitFor();
  await dialog.getByRole("button", { name: "外す" }).click();
  await page.getByText("写真はありません").waitFor();
  assertEqual((await server.api("GET", `/api/receipts/${ids.clean}`)).source.image, null, "taken off");
  assert(existsSync(file), "the photo file stays while the earlier version names it");
  const toast = page.getByTestId("undo-toast");
  await toast.getByRole("button", { name: "元に戻す" }).click();
  await toast.getByText("元に戻しました。").waitFor();
  await page.getByTestId("receipt-photo").waitFor();
  assertEqual((await server.api("GET", `/api/receipts/${ids.clean}`)).source.image, before.source.image, "back again");
});

await runPageCases(cases, session, {
  ready: () => {
    ({ server, page } = session);
  },
});
