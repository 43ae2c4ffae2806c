// Browser test of re-importing a whole export larger than one request takes: a book of 2 500
// receipts is exported through the UI, imported into an empty book (all stored, sent in three
// parts, with the progress shown and every result indexed by its position in the file), then
// again (all duplicates); a third book's import is cancelled after its first part and finished
// by importing the same file again.
//
//   node browser_import_parts_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import { existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";

// Each stored receipt is a commit: databases in memory keep the test to seconds, not minutes.
if (existsSync("/dev/shm")) process.env.TMPDIR = "/dev/shm";
const { assert, assertEqual, parseArgs, startBrowser, startServer } = await import("./harness.mjs");

const args = parseArgs(process.argv.slice(2));
const out = path.resolve(args.out ?? "screenshots");
mkdirSync(out, { recursive: true });

const COUNT = 2500;

function receipt(n) {
  const price = 100 + n;
  return {
    store: { name: `${["まるやま", "ひかり", "こもれび"][n % 3]}商店 ${n % 7}号店`, address: null, phone: null },
    transaction: { date: `2024-${String(1 + (n % 12)).padStart(2, "0")}-${String(1 + (n % 28)).padStart(2, "0")}`, time: n % 5 ? "10:00" : null },
    items: [{ name: `品物 ${n}`, price, quantity: 1, reducedTax: n % 2 === 0, category: n % 4 ? "食費" : null }],
    total: price,
    payment: { method: "現金", amount: price },
  };
}

const sources = [];
let browser;

async function openData(server) {
  const page = await browser.context.newPage();
  page.setDefaultTimeout(60000);
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(`${server.base}/data`);
  await page.getByRole("heading", { name: "JSON の読み込み" }).waitFor();
  // Every text the progress line shows, in order.
  await page.evaluate(() => {
    window.progressTexts = [];
    new MutationObserver(() => {
      const text = document.querySelector("[data-testid=import-progress] .import-count")?.textContent;
      if (text && window.progressTexts.at(-1) !== text) window.progressTexts.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  return { page, errors };
}

async function importFile(page, file) {
  await page.getByTestId("import-json-file").setInputFiles(file);
  await page.getByRole("button", { name: "読み込む" }).click();
}

async function main() {
  const source = await startServer({ web: args.web, dist: args.dist });
  sources.push(source);
  for (let start = 0; start < COUNT; start += 1000) {
    const receipts = Array.from({ length: Math.min(1000, COUNT - start) }, (_, i) => receipt(start + i));
    const answer = await source.api("POST", "/api/import/json", { version: "1", receipts });
    assertEqual(answer.imported, receipts.length, "source book");
  }
  browser = await startBrowser();

  // Export through the UI.
  const { page: exportPage } = await openData(source);
  const [download] = await Promise.all([
    exportPage.waitForEvent("download"),
    exportPage.getByRole("button", { name: "JSON で書き出す" }).click(),
  ]);
  const file = path.join(out, "export-2500.json");
  await download.saveAs(file);
  const exported = JSON.parse(readFileSync(file, "utf8")).receipts;
  assertEqual(exported.length, COUNT, "exported receipts");

  // Into an empty book: all stored, in three parts, results indexed in the whole file.
  const empty = await startServer({ web: args.web, dist: args.dist });
  sources.push(empty);
  const { page, errors } = await openData(empty);
  await importFile(page, file);
  await page.getByText(`読み込みが終わりました。登録 ${COUNT} 件、重複 0 件、警告 0 件、エラー 0 件。`).waitFor();
  const progress = await page.evaluate(() => window.progressTexts);
  for (const expected of ["0 / 2500 件", "1000 / 2500 件", "2000 / 2500 件"]) {
    assert(progress.includes(expected), `progress showed ${expected}: ${JSON.stringify(progress)}`);
  }
  assertEqual((await empty.api("GET", "/api/receipts?limit=0")).totalCount, COUNT, "stored in the empty book");
  await page.getByText(`${COUNT} 件のうち 500 件を表示しています。`).waitFor();
  for (let shown = 500; shown < COUNT; shown += 500) {
    await page.getByRole("button", { name: "さらに 500 件表示" }).click();
  }
  const indexes = await page.locator(".import-results tbody td:nth-child(1)").allTextContents();
  assertEqual(indexes, Array.from({ length: COUNT }, (_, i) => String(i + 1)), "whole-file indexes");
  const lastStore = await page.locator(".import-results tbody tr").last().locator("td:nth-child(3)").textContent();
  assertEqual(lastStore, exported[COUNT - 1].store.name, "the last result shows the file's last receipt");
  await page.screenshot({ path: path.join(out, "import-2500.png"), fullPage: false });

  // The same file again: every receipt a duplicate.
  await importFile(page, file);
  await page.getByText(`読み込みが終わりました。登録 0 件、重複 ${COUNT} 件、警告 0 件、エラー 0 件。`).waitFor();
  assertEqual((await empty.api("GET", "/api/receipts?limit=0")).totalCount, COUNT, "nothing added again");
  assertEqual(errors, [], "page errors");

  // Cancelled after a part, then finished by importing the same file again. Parts are small, so
  // that the progress moves; how many went before the cancel is read from the message.
  const third = await startServer({ web: args.web, dist: args.dist });
  sources.push(third);
  const { page: cancelPage } = await openData(third);
  await importFile(cancelPage, file);
  await cancelPage.getByText("0 / 2500 件").waitFor();
  await cancelPage.getByRole("button", { name: "中止" }).click();
  const stoppedText = await cancelPage.getByText(/読み込みを中止しました。1〜\d+ 件目までは処理しました/).textContent();
  const done = Number(/1〜(\d+) 件目/.exec(stoppedText)[1]);
  assert(done > 0 && done < COUNT && done % 100 === 0, `stopped after whole parts: ${stoppedText}`);
  assertEqual((await third.api("GET", "/api/receipts?limit=0")).totalCount, done, "stored before the cancel");
  await importFile(cancelPage, file);
  await cancelPage
    .getByText(`読み込みが終わりました。登録 ${COUNT - done} 件、重複 ${done} 件、警告 0 件、エラー 0 件。`)
    .waitFor();
  assertEqual((await third.api("GET", "/api/receipts?limit=0")).totalCount, COUNT, "finished by the second import");
}

try {
  await main();
  console.log("ok   export of 2500 receipts imported back in parts, again as duplicates, and after a cancel");
} catch (error) {
  console.log(`FAIL ${String(error?.stack ?? error)}`);
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  for (const server of sources) await server.stop();
}
