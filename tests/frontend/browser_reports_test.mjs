// Browser tests of the reports: the list's 金額 range narrows the rows, 「この条件でCSV」 downloads
// exactly the receipts of the list's filters (checked in UTF-8 and in CP932, whose replaced
// characters the page reports), データ管理 downloads every receipt, and 集計's 税率別 table adds
// up to the same total as the store view.
//
//   node browser_reports_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import { readFileSync } from "node:fs";
import { assert, assertEqual, caseList, pageSession, parseArgs, runPageCases } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2));
const session = pageSession(args, { timeout: 10000 });

const { cases, test } = caseList();

function receipt(store, date, total, name = "お弁当", reducedTax = true) {
  return {
    store: { name: store, registrationNumber: store.startsWith("登録") ? "T1234567890123" : null },
    transaction: { date, time: "12:00" },
    items: [{ name, price: total, quantity: 1, reducedTax, category: "食費" }],
    total,
    payment: { method: "現金", amount: total },
  };
}

// Totals 500, 1000, 1500, ... 5000 in May 2024, one with an emoji in its item name.
const RECEIPTS = Array.from({ length: 10 }, (_, i) =>
  receipt(i % 2 === 0 ? "登録のある店" : "=CMD()店", `2024-05-${String(10 + i).padStart(2, "0")}`, 500 * (i + 1),
    i === 3 ? "おにぎり🍙" : "お弁当", i % 3 !== 0));

let server;
let page;

const shot = session.shot;

// Parses RFC 4180 text (quoted cells with commas, quotes and line breaks) into rows.
function parseCsv(text) {
  const rows = [];
  let row = [];
  let cell = "";
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') { cell += '"'; i++; }
      else if (ch === '"') quoted = false;
      else cell += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === ",") { row.push(cell); cell = ""; }
    else if (ch === "\r" && text[i + 1] === "\n") { row.push(cell); rows.push(row); row = []; cell = ""; i++; }
    else cell += ch;
  }
  return rows;
}

async function downloadFromButton(label) {
  const downloaded = page.waitForEvent("download");
  await page.getByRole("button", { name: label }).click();
  const download = await downloaded;
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

test("set-up: receipts registered through the API", async () => {
  const answer = await server.api("POST", "/api/receipts", { receipts: RECEIPTS });
  assertEqual(answer.results.filter((r) => r.status !== "ok").length, 0, "registration");
});

test("the 金額 range narrows the list, and the CSV of the list holds the same receipts", async () => {
  await page.goto(`${server.base}/`);
  await page.getByLabel("金額の下限（円）").fill("1,500");
  await page.getByLabel("金額の上限（円）").fill("３５００");
  await page.getByRole("button", { name: "絞り込む" }).click();
  await page.getByText("5 件中 5 件を表示").waitFor();
  const url = new URL(page.url());
  assertEqual([url.searchParams.get("min_total"), url.searchParams.get("max_total")], ["1500", "3500"], "address");
  await page.getByLabel("店舗名（一部）").fill("登録");
  await page.getByRole("button", { name: "絞り込む" }).click();
  await page.getByText("3 件中 3 件を表示").waitFor();

  const { name, bytes } = await downloadFromButton("この条件でCSV");
  assert(/^norimo-receipts-\d{8}-\d{6}\.csv$/.test(name), `file name ${name}`);
  assertEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], "UTF-8 byte order mark");
  const rows = parseCsv(new TextDecoder("utf-8").decode(bytes.subarray(3)));
  assertEqual(rows[0].slice(0, 6), ["日付", "曜日", "時刻", "店舗", "登録番号", "合計"], "header");
  assertEqual(rows.slice(1).map((r) => r[5]), ["3500", "2500", "1500"], "totals of the list's receipts");
  assertEqual(rows.slice(1).map((r) => r[4]), ["T1234567890123", "T1234567890123", "T1234567890123"], "registration");
  await page.getByTestId("csv-outcome").getByText(name).waitFor();
  await shot("list-csv");
});

test("the list's CSV by item in CP932 reports the replaced character", async () => {
  await page.goto(`${server.base}/?min_total=2000&max_total=2000`);
  await page.getByText("1 件中 1 件を表示").waitFor();
  await page.getByLabel("CSV の行").selectOption("items");
  await page.getByLabel("文字コード").selectOption("cp932");
  const { name, bytes } = await downloadFromButton("この条件でCSV");
  assert(/^norimo-items-\d{8}-\d{6}\.csv$/.test(name), `file name ${name}`);
  const rows = parseCsv(new TextDecoder("shift_jis").decode(bytes));
  assertEqual(rows.length, 2, "header and one item");
  assertEqual(rows[1][1], "'=CMD()店", "a store name that looks like a formula is text");
  assertEqual(rows[1][2], "おにぎり?", "the emoji replaced");
  await page.getByTestId("csv-outcome").getByText("1 文字を「?」に置き換えました").waitFor();
});

test("データ管理 downloads every receipt as CSV", async () => {
  await page.goto(`${server.base}/data`);
  const { bytes } = await downloadFromButton("CSV を書き出す");
  const rows = parseCsv(new TextDecoder("utf-8").decode(bytes.subarray(3)));
  assertEqual(rows.length, 1 + RECEIPTS.length, "every receipt");
});

test("集計's 税率別 table adds up to the store view's total", async () => {
  await page.goto(`${server.base}/summary`);
  await page.getByRole("radio", { name: "期間指定" }).check();
  await page.getByLabel("開始日").fill("2024-05-01");
  await page.getByLabel("終了日").fill("2024-05-31");
  const table = page.getByTestId("tax-rate-table");
  await table.waitFor();
  const storeTotal = await page.getByTestId("summary-total").textContent();
  assertEqual(await page.getByTestId("tax-rate-total").textContent(), storeTotal, "the same total");
  assertEqual(storeTotal.replace(/[^\d]/g, ""), "27500", "all of May");
  // 8 %: every receipt but the 1st, 4th, 7th and 10th (500 + 2000 + 3500 + 5000 at 10 %).
  const eight = await table.locator('tr[data-rate="8%"] td').allTextContents();
  assertEqual(eight[1].replace(/[^\d]/g, ""), String(27500 - 11000), "8 % total");
  await shot("tax-rates");
});

await runPageCases(cases, session, {
  ready: () => {
    ({ server, page } = session);
  },
});
