// Browser tests of the whole-book backup: データ管理 offers it first and says that the
// database download alone carries no photos; the archive downloaded there holds the database and
// every photo; restoring it after the book changed brings back the receipts with their photos.
//
//   node browser_backup_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import { readFileSync } from "node:fs";
import path from "node:path";
import { assert, assertEqual, caseList, pageSession, parseArgs, runPageCases } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2));
const session = pageSession(args, { timeout: 15000 });
const out = session.out;

const { cases, test } = caseList();

// A real 2x2 PNG.
const PHOTO = Buffer.from(
  "89504e470d0a1a0a0000000d49484452000000020000000208020000" +
    "00fdd49a730000001049444154785a63f8cfc000440c100a001fee03fd635ebb5b0000000049454e44ae426082",
  "hex",
);

function receipt(storeName, total) {
  return {
    store: { name: storeName, address: null, phone: null, registrationNumber: null },
    transaction: { date: "2024-05-01", time: "18:05" },
    items: [{ name: "弁当", price: total, quantity: 1, reducedTax: true, category: "食費" }],
    total,
    payment: { method: "現金", amount: total },
  };
}

let server;
let page;
let photographed;
let archivePath;

const shot = session.shot;

test("set-up: two receipts, one with a photo", async () => {
  const answer = await server.api("POST", "/api/receipts", { receipts: [receipt("あおば弁当", 598), receipt("ひまわり食堂", 600)] });
  photographed = answer.results[0].id;
  const response = await fetch(`${server.base}/api/receipts/${photographed}/photo`, {
    method: "PUT",
    headers: { Authorization: `Bearer ${server.token}`, "Content-Type": "image/png" },
    body: PHOTO,
  });
  assert(response.ok, `photo attached: ${response.status} ${await response.text()}`);
});

test("the whole-book backup comes first and the database download says it has no photos", async () => {
  await page.goto(`${server.base}/data`);
  const buttons = await page.locator('section[aria-label="書き出し"] button').allTextContents();
  assertEqual(buttons[0], "まるごとバックアップ（写真を含む）", "first offer");
  await page.getByText("写真は含まれません").waitFor();
  await shot("backup-offer");
});

test("the backup downloads as one ZIP file holding the database and the photo", async () => {
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("button", { name: "まるごとバックアップ（写真を含む）" }).click(),
  ]);
  assert(/^norimo-backup-\d{8}-\d{6}\.zip$/.test(download.suggestedFilename()), download.suggestedFilename());
  archivePath = path.join(out, "backup.zip");
  await download.saveAs(archivePath);
  const bytes = readFileSync(archivePath);
  assertEqual(bytes.subarray(0, 4).toString("latin1"), "PK\u0003\u0004", "a ZIP file");
  const text = bytes.toString("latin1");
  for (const member of ["norimo.db", "manifest.json", "images/"]) assert(text.includes(member), `holds ${member}`);
});

test("restoring the backup after the book changed brings back the receipts and the photo", async () => {
  await fetch(`${server.base}/api/receipts/${photographed}`, { method: "DELETE", headers: { Authorization: `Bearer ${server.token}` } });
  await server.api("POST", "/api/receipts", { receipts: [receipt("復元後には無い店", 300)] });
  await page.goto(`${server.base}/data`);
  await page.getByTestId("restore-db-file").setInputFiles(archivePath);
  await page.getByRole("button", { name: "復元…" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("textbox").fill("復元");
  await dialog.getByRole("button", { name: "置き換えて復元する" }).click();
  await page.getByText("復元しました。").waitFor();
  assertEqual(await page.getByTestId("restore-count").textContent(), "2", "restored receipts");
  assertEqual(await page.getByTestId("restore-photo-count").textContent(), "1 枚", "restored photos");
  await shot("backup-restored");
  const listed = await server.api("GET", "/api/receipts");
  assertEqual(listed.receipts.map((r) => r.store.name).sort(), ["あおば弁当", "ひまわり食堂"], "the book as it was");
  const photo = await fetch(`${server.base}/api/receipts/${photographed}/photo`, { headers: { Authorization: `Bearer ${server.token}` } });
  assert(Buffer.from(await photo.arrayBuffer()).equals(PHOTO), "the photo byte for byte");
});

test("a damaged backup is refused in plain words and changes nothing", async () => {
  const damaged = readFileSync(archivePath);
  const cut = damaged.subarray(0, Math.floor(damaged.length / 2));
  await page.goto(`${server.base}/data`);
  await page.getByTestId("restore-db-file").setInputFiles({ name: "cut.zip", mimeType: "application/zip", buffer: cut });
  await page.getByRole("button", { name: "復元…" }).click();
  await page.getByRole("dialog").getByRole("textbox").fill("復元");
  await page.getByRole("dialog").getByRole("button", { name: "置き換えて復元する" }).click();
  await page.getByText("復元できませんでした。バックアップファイルとして読めません").waitFor();
  assertEqual((await server.api("GET", "/api/receipts?limit=0")).totalCount, 2, "the book unchanged");
});

await runPageCases(cases, session, {
  ready: () => {
    ({ server, page } = session);
  },
});
