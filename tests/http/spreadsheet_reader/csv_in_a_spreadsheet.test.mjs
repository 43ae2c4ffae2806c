// The CSV export read as a spreadsheet reads it: SheetJS turns a cell that begins with '=' into a
// formula and numbers into numbers, so the guard against formulas, the quoting of commas, quotes
// and line breaks inside names, the CP932 text with its replaced emoji, and the sums against the
// summaries are checked on what a spreadsheet would show.
//
//   NORIMO_WEB_BIN=build/bin/norimo-web node --test csv_in_a_spreadsheet.test.mjs

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

const require = createRequire(import.meta.url);
const XLSX = require("xlsx");

const web = process.env.NORIMO_WEB_BIN;
let child;
let dir;
let base;
let token;

async function api(method, url, body) {
  const response = await fetch(`${base}${url}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return response;
}

before(async () => {
  assert.ok(web, "NORIMO_WEB_BIN names norimo-web");
  dir = mkdtempSync(path.join(os.tmpdir(), "norimo-csv-"));
  child = spawn(web, [], {
    env: { ...process.env, NORIMO_DB_PATH: path.join(dir, "norimo.db"), NORIMO_WEB_PORT: "0",
      NORIMO_FRONTEND_DIST: path.join(dir, "no-ui"), NORIMO_LOG_LEVEL: "WARNING" },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    const found = /serving (http:\/\/127\.0\.0\.1:\d+)\/\?token=([A-Za-z0-9_-]+)/.exec(stderr);
    if (found) {
      [, base, token] = found;
      break;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(base, `norimo-web did not announce itself: ${stderr}`);

  const receipt = (store, date, items, extra = {}) => {
    const itemsTotal = items.reduce((sum, i) => sum + i.price * (i.quantity ?? 1), 0);
    const tax = extra.tax ?? [];
    const total = itemsTotal + tax.reduce((sum, t) => sum + t.amount, 0);
    return { store: { name: store }, transaction: { date, time: "10:00" },
      items: items.map((i) => ({ quantity: 1, reducedTax: false, category: "日用品", ...i })),
      total, payment: { method: "現金", amount: total }, ...extra };
  };
  const answer = await (await api("POST", "/api/receipts", { receipts: [
    receipt('=HYPERLINK("http://example.invalid","開く")', "2024-06-01",
      [{ name: '+SUM(1,2)', price: 100 }, { name: "-1", price: 200, reducedTax: true }]),
    receipt('店 "本店", 2階', "2024-06-02",
      [{ name: "お茶\n2本", price: 150, quantity: 2, reducedTax: true }, { name: "@mention", price: 50 }],
      { note: "絵文字🍵と〜" }),
    receipt("ホームセンター", "2024-06-03", [{ name: "ねじ🔩", price: 999, quantity: 3 }],
      { taxStyle: "外税", tax: [{ rate: 10, amount: 299, taxableAmount: 2997 }] }),
  ] })).json();
  assert.deepEqual(answer.results.map((r) => r.status), ["ok", "ok", "ok"], JSON.stringify(answer));
});

after(() => {
  child?.kill("SIGTERM");
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// The rows of the CSV as a spreadsheet reads them (cells as SheetJS makes them).
async function sheetOf(query) {
  const response = await api("GET", `/api/export/csv${query}`);
  assert.equal(response.status, 200);
  const bytes = Buffer.from(await response.arrayBuffer());
  const cp932 = query.includes("cp932");
  const text = cp932 ? new TextDecoder("shift_jis").decode(bytes) : bytes.toString("utf8");
  const book = XLSX.read(text, { type: "string", raw: false });
  const sheet = book.Sheets[book.SheetNames[0]];
  const range = XLSX.utils.decode_range(sheet["!ref"]);
  const rows = [];
  for (let r = range.s.r; r <= range.e.r; r++) {
    const row = [];
    for (let c = range.s.c; c <= range.e.c; c++) row.push(sheet[XLSX.utils.encode_cell({ r, c })]);
    rows.push(row);
  }
  return { rows, replaced: Number(response.headers.get("x-norimo-replaced-characters")) };
}

const value = (cell) => (cell === undefined ? "" : cell.v);

for (const query of ["?kind=receipts", "?kind=items", "?kind=receipts&encoding=cp932", "?kind=items&encoding=cp932"]) {
  test(`no cell of ${query} is a formula`, async () => {
    const { rows } = await sheetOf(query);
    for (const row of rows) for (const cell of row) assert.equal(cell?.f, undefined, JSON.stringify(cell));
  });
}

test("names with quotes, commas, line breaks and formula signs read back as text", async () => {
  const { rows } = await sheetOf("?kind=items");
  const names = rows.slice(1).map((row) => value(row[2]));
  assert.deepEqual(names, ["ねじ🔩", "お茶\n2本", "'@mention", "'+SUM(1,2)", "'-1"]);
  const stores = rows.slice(1).map((row) => value(row[1]));
  assert.equal(stores[1], '店 "本店", 2階');
  assert.equal(stores[3], `'=HYPERLINK("http://example.invalid","開く")`);
});

test("CP932 replaces the emoji and says how many", async () => {
  const items = await sheetOf("?kind=items&encoding=cp932");
  assert.equal(items.replaced, 1);
  assert.equal(value(items.rows[1][2]), "ねじ?");
  const receipts = await sheetOf("?kind=receipts&encoding=cp932");
  assert.equal(receipts.replaced, 1);  // the note's tea; the wave dash has a CP932 form
  assert.equal(value(receipts.rows[2][14]), "絵文字?と～");
});

test("the amount columns are numbers whose sums are the summaries'", async () => {
  const { rows } = await sheetOf("?kind=receipts");
  const header = rows[0].map(value);
  const column = (name) => rows.slice(1).map((row) => row[header.indexOf(name)]);
  for (const cell of column("合計")) assert.equal(cell.t, "n");
  const sum = (name) => column(name).reduce((s, cell) => s + cell.v, 0);
  const byStore = await (await api("GET", "/api/summarize?group_by=store")).json();
  assert.equal(sum("合計"), byStore.reduce((s, g) => s + g.total, 0));
  const byRate = await (await api("GET", "/api/summarize?group_by=tax_rate")).json();
  const rate = Object.fromEntries(byRate.map((g) => [g.key, g]));
  assert.equal(sum("8%対象（税込）"), rate["8%"].total);
  assert.equal(sum("10%対象（税込）"), rate["10%"].total);
  assert.equal(sum("消費税8%"), rate["8%"].tax);
  assert.equal(sum("消費税10%"), rate["10%"].tax);
});
