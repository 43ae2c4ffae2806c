// Browser tests of photos as phones take them: a HEIC photo and a JPEG turned by its EXIF
// orientation show upright in 詳細 with the region the assistant read drawn in the right place,
// the list and 要確認 show thumbnails, and a photo that cannot be decoded is offered for download.
//
//   NORIMO_MAKE_TEST_PHOTO=build/tests/make_test_photo \
//   node browser_photo_view_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { assert, assertEqual, caseList, pageSession, parseArgs, runPageCases } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2));
const session = pageSession(args, { timeout: 15000 });
const maker = process.env.NORIMO_MAKE_TEST_PHOTO;
if (!maker) throw new Error("NORIMO_MAKE_TEST_PHOTO must name the make_test_photo program");

const { cases, test } = caseList();

// Upright 300 wide and 400 high: red top left, green top right, blue bottom left, white.
function photo(type, orientation) {
  const file = path.join(mkdtempSync(path.join(tmpdir(), "norimo-photo-")), `photo.${type}`);
  execFileSync(maker, [type, "300", "400", String(orientation), file]);
  return readFileSync(file);
}

const HEIC = photo("heic", 1);
const TURNED_JPEG = photo("jpeg", 6);
// The green top right quarter of the upright photo.
const BBOX = [150, 0, 150, 200];

function receipt(storeName, total) {
  return {
    store: { name: storeName, address: null, phone: null, registrationNumber: null },
    transaction: { date: "2024-05-02", time: "12:00" },
    items: [{ name: "おにぎり", price: 150, quantity: 1, reducedTax: true, category: "食費" }],
    total,
    payment: { method: "現金", amount: total },
  };
}

let server;
let page;
const ids = {};

const shot = session.shot;

async function putPhoto(id, bytes, mediaType, query = "") {
  const response = await fetch(`${server.base}/api/receipts/${id}/photo${query}`, {
    method: "PUT",
    headers: { Authorization: `Bearer ${server.token}`, "Content-Type": mediaType },
    body: bytes,
  });
  return response.json();
}

test("set-up: an iPhone photo, a turned phone JPEG and a broken HEIC", async () => {
  const answer = await server.api("POST", "/api/receipts", {
    receipts: [receipt("みどり商店", 150), receipt("かえで書店", 150), receipt("さくら薬局", 999)],
    allowWarnings: true,
  });
  [ids.heic, ids.turned, ids.broken] = answer.results.map((r) => r.id);
  const heic = await putPhoto(ids.heic, HEIC, "image/heic", `?bbox=${BBOX.join(",")}`);
  assertEqual(heic.updated, true, `heic attached: ${JSON.stringify(heic)}`);
  const turned = await putPhoto(ids.turned, TURNED_JPEG, "image/jpeg", `?bbox=${BBOX.join(",")}`);
  assertEqual(turned.updated, true, `jpeg attached: ${JSON.stringify(turned)}`);
  const outside = await putPhoto(ids.turned, TURNED_JPEG, "image/jpeg", "?bbox=0,0,400,300");
  assertEqual(outside.error?.code, "validation_error", "a box of the stored, not the upright, size");
  const broken = await putPhoto(ids.broken, HEIC.subarray(0, HEIC.length / 2), "image/heic");
  assertEqual(broken.updated, true, "a broken photo is still kept");
});

for (const which of ["heic", "turned"]) {
  test(`the ${which} photo shows upright in 詳細 with its region over the green quarter`, async () => {
    await page.goto(`${server.base}/receipts/${ids[which]}`);
    const image = page.getByTestId("receipt-photo");
    await image.waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="receipt-photo"]')?.naturalWidth > 0);
    assertEqual(await image.evaluate((img) => [img.naturalWidth, img.naturalHeight]), [300, 400], "upright size");
    // The photo's top right pixel is green: it is shown upright.
    const corner = await image.evaluate((img) => {
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(img, 0, 0);
      return [...context.getImageData(280, 20, 1, 1).data.slice(0, 3)];
    });
    assert(corner[0] < 80 && corner[1] > 170 && corner[2] < 80, `top right is green: ${corner}`);
    const shown = await image.boundingBox();
    const region = await page.getByTestId("photo-bbox").boundingBox();
    const scale = shown.width / 300;
    const expected = { x: shown.x + 150 * scale, y: shown.y, width: 150 * scale, height: 200 * scale };
    for (const key of ["x", "y", "width", "height"]) {
      assert(Math.abs(region[key] - expected[key]) < 3, `region ${key}: ${JSON.stringify([region, expected])}`);
    }
    await shot(`detail-${which}`);
  });
}

test("a photo that cannot be decoded is offered for download", async () => {
  await page.goto(`${server.base}/receipts/${ids.broken}`);
  const note = page.getByTestId("photo-unshowable");
  await note.waitFor();
  assert((await note.textContent()).includes("HEIC"), "the note names the type");
  assertEqual(await note.getByRole("link").getAttribute("href"), `/api/receipts/${ids.broken}/photo`, "download link");
});

test("the list and 要確認 show thumbnails of the photos", async () => {
  await page.goto(`${server.base}/`);
  for (const which of ["heic", "turned"]) {
    const thumb = page.locator(`tr[data-id="${ids[which]}"] [data-testid="photo-thumb"]`);
    await thumb.waitFor();
    await page.waitForFunction((id) => document.querySelector(`tr[data-id="${id}"] [data-testid="photo-thumb"]`)?.naturalWidth > 0, ids[which]);
    assertEqual(await thumb.evaluate((img) => [img.naturalWidth, img.naturalHeight]), [72, 96], `${which} thumbnail`);
    assert((await thumb.getAttribute("src")).endsWith("/photo/view?max=96"), "thumbnails are the small view");
  }
  await shot("list-thumbnails");
  // The broken photo's receipt (999 paid for 150 of items) is on the review list.
  await page.getByRole("link", { name: /要確認/ }).click();
  const item = page.locator(`.review-item[data-id="${ids.broken}"]`);
  await item.waitFor();
  assertEqual(await item.locator('[data-testid="photo-thumb"]').count(), 1, "a thumbnail beside the warned receipt");
  await shot("review-thumbnails");
});

await runPageCases(cases, session, {
  ready: () => {
    ({ server, page } = session);
  },
});
