// Browser tests of the web UI: headless Chromium against a real norimo-web on a temporary
// database. Each case drives the page as a user would and checks what the page shows and what the
// API then holds. Screenshots of every screen go to --out.
//
//   node browser_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { assert, assertEqual, caseList, parseArgs, runCases, startBrowser, startServer, todayInTokyo } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2));
const out = path.resolve(args.out ?? "screenshots");
mkdirSync(out, { recursive: true });

const { cases, test } = caseList();

const today = todayInTokyo();

function receipt(storeName, total, extra = {}) {
  return {
    store: { name: storeName, address: null, phone: null, registrationNumber: null },
    transaction: { date: today, time: "18:05" },
    items: [{ name: "弁当", price: total, quantity: 1, reducedTax: true, category: "食費" }],
    total,
    payment: { method: "PayPay", amount: total },
    ...extra,
  };
}

let server;
let browser;
let page;
const foreignRequests = [];
const pageErrors = [];

async function shot(name) {
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
}

async function openPage(route) {
  await page.goto(`${server.base}${route}`);
}

async function receiptByStore(name) {
  const list = await server.api("GET", `/api/receipts?store=${encodeURIComponent(name)}`);
  assert(list.receipts.length === 1, `expected one receipt of ${name}, found ${list.receipts.length}`);
  return list.receipts[0];
}

test("register a receipt through the form with live sums", async () => {
  await openPage("/receipts/new");
  await page.getByLabel("店舗名", { exact: true }).fill("みどり商店");
  await page.getByLabel("住所", { exact: true }).fill("東京都世田谷区桜新町1-2-3");
  await page.getByLabel("時刻", { exact: true }).fill("12:30");
  const items = [
    ["国産豚こま切れ", "498", "食費"],
    ["キャベツ", "198", "食費"],
    ["食器用洗剤", "346", "日用品"],
  ];
  for (let i = 0; i < items.length; i++) {
    if (i > 0) await page.getByRole("button", { name: "＋ 品目を追加" }).click();
    const [name, price, category] = items[i];
    await page.getByLabel(`品目${i + 1} 品名`).fill(name);
    await page.getByLabel(`品目${i + 1} 単価`).fill(price);
    await page.getByLabel(`品目${i + 1} 分類`).fill(category);
  }
  await page.getByLabel(`品目3 軽減税率`).uncheck();
  await page.getByLabel("合計（円）").fill("1042");
  assertEqual(await page.getByTestId("sum-items").textContent(), "¥1,042", "live items sum");
  assertEqual(await page.getByTestId("sum-difference").textContent(), "一致", "live difference");
  await page.getByLabel("合計（円）").fill("1100");
  assertEqual(await page.getByTestId("sum-difference").textContent(), "+¥58", "difference after changing total");
  await page.getByLabel("合計（円）").fill("1042");
  await page.getByRole("button", { name: "合計と同額" }).click();
  await shot("new-receipt");
  await page.getByRole("button", { name: "登録", exact: true }).click();
  await page.getByText("登録しました（").waitFor();
  await page.getByRole("link", { name: "登録したレシートを開く" }).waitFor();
  const stored = await receiptByStore("みどり商店");
  assertEqual(stored.total, 1042, "stored total");
  assertEqual(stored.items.map((i) => i.price), [498, 198, 346], "stored prices");
  assertEqual(stored.items[2].reducedTax, false, "stored reduced-rate flag");
  assertEqual(stored.transaction.dayOfWeek !== null, true, "weekday filled in");
});

test("a registration with warnings is stored only when the user overrides them", async () => {
  await openPage("/receipts/new");
  await page.getByLabel("店舗名", { exact: true }).fill("カフェ こもれび");
  await page.getByLabel("品目1 品名").fill("ブレンドコーヒー");
  await page.getByLabel("品目1 単価").fill("480");
  await page.getByLabel("合計（円）").fill("500");
  await page.getByLabel("支払金額（円）").fill("500");
  await page.getByRole("button", { name: "登録", exact: true }).click();
  await page.getByText("まだ登録していません").waitFor();
  // The warning in plain words; the system's own text kept behind 「詳細」.
  await page.locator(".warnings").getByText("品目合計 ¥480 が合計 ¥500 と ¥20 違います。").waitFor();
  await page.locator(".warnings .message-detail").getByText("ズレています").waitFor({ state: "attached" });
  const before = await server.api("GET", "/api/receipts?store=こもれび");
  assertEqual(before.totalCount, 0, "nothing stored while warnings block");
  await page.getByRole("button", { name: "警告を無視して保存" }).click();
  await page.getByText("警告を無視して登録しました").waitFor();
  await receiptByStore("カフェ こもれび");
});

test("registering the same receipt again links to the stored one", async () => {
  const stored = await receiptByStore("カフェ こもれび");
  await openPage("/receipts/new");
  await page.getByLabel("店舗名", { exact: true }).fill("カフェ こもれび");
  await page.getByLabel("品目1 品名").fill("ブレンドコーヒー");
  await page.getByLabel("品目1 単価").fill("500");
  await page.getByLabel("合計（円）").fill("500");
  await page.getByLabel("支払金額（円）").fill("500");
  await page.getByRole("button", { name: "登録", exact: true }).click();
  await page.getByText(`すでに登録されています（${stored.id}）`).waitFor();
  await page.getByRole("link", { name: "登録済みのレシートを開く" }).click();
  // The form still holds what was typed: leaving it asks first.
  await page.getByRole("button", { name: "保存せずに移動する" }).click();
  await page.waitForURL(new RegExp(`/receipts/${stored.id}$`));
  assertEqual(await page.locator("#f-store-name").inputValue(), "カフェ こもれび", "opened the stored receipt");
});

test("a refused registration shows its reason next to the field", async () => {
  await openPage("/receipts/new");
  await page.getByLabel("店舗名", { exact: true }).fill("ホームセンターやまびこ");
  await page.getByLabel("品目1 品名").fill("電球");
  await page.getByLabel("品目1 単価").fill("1000");
  await page.getByRole("radio", { name: /外税/ }).check();
  while ((await page.getByRole("button", { name: /^税\d を削除$/ }).count()) > 0) {
    await page.getByRole("button", { name: /^税\d を削除$/ }).first().click();
  }
  await page.getByLabel("合計（円）").fill("1100");
  await page.getByLabel("支払金額（円）").fill("1100");
  await page.getByRole("button", { name: "登録", exact: true }).click();
  await page.getByText("登録できませんでした。").waitFor();
  await page.locator("fieldset", { hasText: "税" }).locator(".field-error", { hasText: "税額表" }).first().waitFor();
  await page.getByRole("button", { name: "＋ 税率の行を追加" }).click();
  await page.getByLabel("税1 税額").fill("100");
  await page.getByRole("button", { name: "登録", exact: true }).click();
  await page.getByText("登録しました（").waitFor();
});

test("the list shows the registered receipts newest first with yen amounts", async () => {
  await server.api("POST", "/api/receipts", { receipts: [receipt("サンライズマート 駅前店", 2380)] });
  await openPage("/");
  const row = page.locator("table.receipts tbody tr", { hasText: "みどり商店" });
  await row.waitFor();
  const cells = await row.locator("td").allTextContents();
  assertEqual(cells[0], today, "date cell");
  assertEqual(cells[2], "12:30", "time cell");
  assertEqual(cells[4], "¥1,042", "total cell");
  assertEqual(cells[5], "現金", "payment cell");
  assertEqual(cells[6], "3", "item count cell");
  await page.getByText("4 件中 4 件を表示").waitFor();
  const stores = await page.locator("table.receipts tbody td.store").allTextContents();
  assertEqual(stores[0], "サンライズマート 駅前店", "newest (latest time) first");
  await shot("list");

  await page.getByLabel("店舗名（一部）").fill("みどり");
  await page.getByRole("button", { name: "絞り込む" }).click();
  await page.getByText("1 件中 1 件を表示").waitFor();
  await page.getByLabel("店舗名（一部）").fill("存在しない店");
  await page.getByRole("button", { name: "絞り込む" }).click();
  await page.getByText("条件に合うレシートはありません。").waitFor();
  await page.getByRole("button", { name: "クリア" }).click();
  await page.getByText("4 件中 4 件を表示").waitFor();
  await page.getByRole("button", { name: "今月" }).click();
  assertEqual(await page.getByLabel("開始日").inputValue(), `${today.slice(0, 7)}-01`, "this month starts on the 1st");
  await page.getByText("4 件中 4 件を表示").waitFor();
});

test("keyboard: arrow keys move between rows and Enter opens a receipt", async () => {
  await openPage("/");
  const rows = page.locator("table.receipts tbody tr");
  await rows.first().waitFor();
  await rows.first().focus();
  await page.keyboard.press("ArrowDown");
  const focusedId = await page.evaluate(() => document.activeElement?.getAttribute("data-id"));
  assertEqual(focusedId, await rows.nth(1).getAttribute("data-id"), "second row focused");
  await page.keyboard.press("Enter");
  await page.waitForURL(/\/receipts\/rcpt_/);
  await page.getByRole("heading", { level: 1 }).waitFor();
  await page.getByRole("link", { name: "新規登録" }).first().click();
  await page.waitForURL(/\/receipts\/new$/);
  await page.keyboard.type("キーボード商店");
  assertEqual(await page.locator("#f-store-name").inputValue(), "キーボード商店", "new receipt starts in the store name");
});

test("edit an item name and see the diff", async () => {
  const stored = await receiptByStore("みどり商店");
  await openPage(`/receipts/${stored.id}`);
  await page.getByLabel("品目2 品名").fill("キャベツ（半玉）");
  await page.getByRole("button", { name: "保存", exact: true }).click();
  await page.getByText("保存しました。").waitFor();
  const row = page.locator('.diff tr[data-diff-key="items[1].name"]');
  assertEqual(await row.locator("th").textContent(), "品目2 の品名", "diff label");
  assertEqual(await row.locator("td.before").textContent(), "キャベツ", "diff before");
  assertEqual(await row.locator("td.after").textContent(), "キャベツ（半玉）", "diff after");
  await shot("receipt-detail");
  const updated = await server.api("GET", `/api/receipts/${stored.id}`);
  assertEqual(updated.items[1].name, "キャベツ（半玉）", "stored item name");
  assertEqual(updated.createdAt, stored.createdAt, "createdAt kept");
});

test("force a save past a warning", async () => {
  const stored = await receiptByStore("みどり商店");
  await openPage(`/receipts/${stored.id}`);
  await page.getByLabel("品目1 単価").fill("398");
  await page.getByRole("button", { name: "保存", exact: true }).click();
  await page.getByText("まだ保存していません").waitFor();
  await page.locator(".warnings").getByText("品目合計 ¥942 が合計 ¥1,042 と ¥100 違います。").waitFor();
  await page.locator(".warnings .message-detail").getByText("items合計(942)とtotal(1042)が100円ズレています").waitFor({ state: "attached" });
  const row = page.locator('.diff tr[data-diff-key="items[0].price"]');
  assertEqual(await row.locator("td.before").textContent(), "¥498", "diff before");
  assertEqual(await row.locator("td.after").textContent(), "¥398", "diff after");
  const unchanged = await server.api("GET", `/api/receipts/${stored.id}`);
  assertEqual(unchanged.items[0].price, 498, "blocked update stores nothing");
  await shot("receipt-warning");
  await page.getByRole("button", { name: "警告を無視して保存" }).click();
  await page.getByText("警告を無視して保存しました。").waitFor();
  const forced = await server.api("GET", `/api/receipts/${stored.id}`);
  assertEqual(forced.items[0].price, 398, "forced update stored");
});

test("remove and add items in one save", async () => {
  const stored = await receiptByStore("みどり商店");
  await openPage(`/receipts/${stored.id}`);
  await page.getByRole("button", { name: "品目1 を削除" }).click();
  await page.getByRole("button", { name: "＋ 品目を追加" }).click();
  await page.getByLabel("品目3 品名").fill("牛乳 1L");
  await page.getByLabel("品目3 単価").fill("238");
  await page.getByLabel("合計（円）").fill("782");
  await page.getByLabel("支払金額（円）").fill("782");
  await page.getByRole("button", { name: "保存", exact: true }).click();
  await page.getByText("保存しました。").waitFor();
  const updated = await server.api("GET", `/api/receipts/${stored.id}`);
  assertEqual(updated.items.map((i) => i.name), ["キャベツ（半玉）", "食器用洗剤", "牛乳 1L"], "items after ops");
});

test("an update error is shown next to its field", async () => {
  const stored = await receiptByStore("みどり商店");
  await openPage(`/receipts/${stored.id}`);
  await page.getByRole("radio", { name: /外税/ }).check();
  while ((await page.getByRole("button", { name: /^税\d を削除$/ }).count()) > 0) {
    await page.getByRole("button", { name: /^税\d を削除$/ }).first().click();
  }
  await page.getByRole("button", { name: "保存", exact: true }).click();
  await page.locator(".field-error", { hasText: "外税のレシートには税額表" }).first().waitFor();
});

test("delete a receipt after confirming", async () => {
  await server.api("POST", "/api/receipts", { receipts: [receipt("削除テスト商店", 100)] });
  const stored = await receiptByStore("削除テスト商店");
  await openPage(`/receipts/${stored.id}`);
  await page.getByRole("button", { name: "削除…" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("削除テスト商店").waitFor();
  await dialog.getByRole("button", { name: "キャンセル" }).click();
  assertEqual((await server.api("GET", `/api/receipts/${stored.id}`)).id, stored.id, "cancel keeps it");
  await page.getByRole("button", { name: "削除…" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "削除する" }).click();
  await page.getByText("を削除しました。").waitFor();
  const gone = await server.api("GET", `/api/receipts/${stored.id}`);
  assertEqual(gone.error?.code, "not_found", "deleted");
});

test("summary shows the chart, the table and the monthly trend", async () => {
  await openPage("/summary");
  await page.locator(".summary-table tbody tr").first().waitFor();
  const keys = await page.locator(".panel").first().locator(".summary-table tbody td:first-child").allTextContents();
  assert(keys.includes("サンライズマート 駅前店"), `store groups: ${keys}`);
  assert((await page.locator("canvas").count()) >= 2, "two charts drawn");
  await page.getByText("分類", { exact: true }).first().waitFor();
  await page.locator(".segmented label", { hasText: "分類" }).click();
  await page.locator(".summary-table tbody td", { hasText: "食費" }).first().waitFor();
  await shot("summary");
});

test("merge two stores", async () => {
  await server.api("POST", "/api/receipts", { receipts: [receipt("サンライズマート駅前店", 640)] });
  const stores = await server.api("GET", "/api/stores");
  const source = stores.find((s) => s.name === "サンライズマート駅前店");
  const target = stores.find((s) => s.name === "サンライズマート 駅前店");
  await openPage("/stores");
  await page.locator(`tr[data-store-id="${source.id}"]`).getByRole("button", { name: "統合…" }).click();
  await page.getByLabel("統合先").selectOption(String(target.id));
  await page.locator(".merge-panel").getByRole("button", { name: "統合…" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("1 件").waitFor();
  await shot("stores-merge");
  await dialog.getByRole("button", { name: "統合する" }).click();
  await page.getByText("統合しました。レシート 1 件を移動しました。").waitFor();
  const after = await server.api("GET", "/api/stores");
  assert(!after.some((s) => s.id === source.id), "source store removed");
  assertEqual(after.find((s) => s.id === target.id).receiptCount, 2, "target count");
  await page.locator(`tr[data-store-id="${source.id}"]`).waitFor({ state: "detached" });
  await shot("stores");
});

test("edit a store in place and see a conflict explained", async () => {
  await server.api("POST", "/api/receipts", { receipts: [receipt("ブックス青葉", 1320)] });
  const stores = await server.api("GET", "/api/stores");
  const store = stores.find((s) => s.name === "ブックス青葉");
  await openPage("/stores");
  const row = page.locator(`tr[data-store-id="${store.id}"]`);
  await row.getByRole("button", { name: "編集" }).click();
  await row.getByLabel("電話番号").fill("047-000-0000");
  await row.getByRole("button", { name: "保存" }).click();
  await page.getByText("店舗情報を保存しました。").waitFor();
  assertEqual((await server.api("GET", "/api/stores")).find((s) => s.id === store.id).phone, "047-000-0000", "phone");
  await row.getByRole("button", { name: "編集" }).click();
  await row.getByLabel("店舗名").fill("サンライズマート 駅前店");
  await row.getByLabel("電話番号").fill("");
  await row.getByRole("button", { name: "保存" }).click();
  // Another store has that name: merging is offered first; renaming anyway meets the conflict.
  await page.getByRole("dialog").getByRole("button", { name: "統合せずに名前だけ変える" }).click();
  await row.getByText("同じ店舗名・住所・登録番号の店舗がすでにあります").waitFor();
  await page.getByRole("dialog").getByRole("button", { name: "キャンセル" }).click();
  assertEqual((await server.api("GET", "/api/stores")).find((s) => s.id === store.id).name, "ブックス青葉", "unchanged");
  await row.getByRole("button", { name: "キャンセル" }).click();
  // The row still holds the changed name: cancelling asks before it drops the change.
  await page.getByRole("dialog").getByRole("button", { name: "取り消す" }).click();
  const deleteButton = page.locator(`tr[data-store-id="${store.id}"]`).getByRole("button", { name: "削除" });
  assert(await deleteButton.isDisabled(), "delete disabled while receipts remain");
});

let exportedDb;

test("export JSON and import it back: every receipt is a duplicate", async () => {
  const count = (await server.api("GET", "/api/receipts?limit=0")).totalCount;
  await openPage("/data");
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("button", { name: "JSON で書き出す" }).click(),
  ]);
  assert(/^norimo-export-\d{8}-\d{6}\.json$/.test(download.suggestedFilename()), download.suggestedFilename());
  const file = path.join(out, "export.json");
  await download.saveAs(file);
  const envelope = JSON.parse(readFileSync(file, "utf8"));
  assertEqual(envelope.receipts.length, count, "exported receipts");
  await page.getByTestId("import-json-file").setInputFiles(file);
  await page.getByRole("button", { name: "読み込む" }).click();
  await page.getByText(`登録 0 件、重複 ${count} 件、警告 0 件、エラー 0 件`).waitFor();
  const statuses = await page.locator(".import-results tbody td:nth-child(2)").allTextContents();
  assertEqual(statuses, Array(count).fill("重複（登録済み）"), "per-receipt results");
  assertEqual((await server.api("GET", "/api/receipts?limit=0")).totalCount, count, "nothing added");
  await shot("data-import");

  const [dbDownload] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("button", { name: "データベースをダウンロード" }).click(),
  ]);
  assert(/^norimo-\d{8}-\d{6}\.db$/.test(dbDownload.suggestedFilename()), dbDownload.suggestedFilename());
  exportedDb = { path: path.join(out, "backup.db"), count };
  await dbDownload.saveAs(exportedDb.path);
});

test("restore a database file after a strong confirmation", async () => {
  assert(exportedDb, "needs the database downloaded by the export case");
  await server.api("POST", "/api/receipts", { receipts: [receipt("復元後には無い店", 300)] });
  await openPage("/data");
  await page.getByTestId("restore-db-file").setInputFiles(exportedDb.path);
  await page.getByRole("button", { name: "復元…" }).click();
  const dialog = page.getByRole("dialog");
  const confirm = dialog.getByRole("button", { name: "置き換えて復元する" });
  assert(await confirm.isDisabled(), "confirm disabled until the word is typed");
  await dialog.getByRole("textbox").fill("復元");
  await confirm.click();
  await page.getByText("復元しました。").waitFor();
  assertEqual(await page.getByTestId("restore-count").textContent(), String(exportedDb.count), "restored count");
  await shot("data-restore");
  assertEqual((await server.api("GET", "/api/receipts?limit=0")).totalCount, exportedDb.count, "API sees restored file");
});

test("a file that is no database is refused with its reason", async () => {
  await openPage("/data");
  // Without the SQLite header the file is refused at once, before the user is asked to type 復元.
  await page.getByTestId("restore-db-file").setInputFiles({ name: "notes.db", mimeType: "application/octet-stream", buffer: Buffer.from("not a database at all") });
  await page.getByRole("button", { name: "復元…" }).click();
  await page.getByText("選んだファイルはデータベースのファイルではありません").waitFor();
  assertEqual(await page.getByRole("dialog").count(), 0, "no confirmation for a wrong file");
  // A file that only begins like one is refused by the server, in plain words.
  const fake = Buffer.concat([Buffer.from("SQLite format 3\0"), Buffer.alloc(200, 7)]);
  await page.getByTestId("restore-db-file").setInputFiles({ name: "broken.db", mimeType: "application/octet-stream", buffer: fake });
  await page.getByRole("button", { name: "復元…" }).click();
  await page.getByRole("dialog").getByRole("textbox").fill("復元");
  await page.getByRole("dialog").getByRole("button", { name: "置き換えて復元する" }).click();
  await page.getByText(/復元できませんでした。(データベースのファイルではありません|データベースファイルが壊れている)/).waitFor();
});

test("the desktop bridge saves exports and each outcome is shown", async () => {
  const bridged = await page.context().newPage();
  await bridged.addInitScript(() => {
    const answers = [{ ok: true, path: "/home/user/norimo-export.json" }, { ok: false, cancelled: true }, { ok: false, error: "Permission denied" }];
    window.norimoDesktop = { save_export: async (kind) => ({ ...answers.shift(), kind }) };
  });
  await bridged.goto(`${server.base}/data`);
  let downloads = 0;
  bridged.on("download", () => downloads++);
  const button = bridged.getByRole("button", { name: "JSON で書き出す" });
  await button.click();
  await bridged.getByText("保存しました: /home/user/norimo-export.json").waitFor();
  await button.click();
  await bridged.getByText("保存をキャンセルしました。").waitFor();
  await bridged.getByRole("button", { name: "データベースをダウンロード" }).click();
  await bridged.getByText("保存できませんでした: Permission denied").waitFor();
  assertEqual(downloads, 0, "no browser download inside the desktop window");
  await bridged.close();
});

test("macos-unified keeps the top 28 px free of controls", async () => {
  await openPage("/?platform=macos-unified");
  await page.locator("table.receipts").waitFor();
  const band = await page.locator(".titlebar-band").boundingBox();
  assertEqual([band.x, band.y, band.height], [0, 0, 28], "band geometry");
  const intruders = await page.evaluate(() =>
    [...document.querySelectorAll("a, button, input, select, textarea, [tabindex]")]
      .filter((el) => {
        const r = el.getBoundingClientRect();
        return r.width > 0 && r.height > 0 && r.top < 28;
      })
      .map((el) => el.outerHTML.slice(0, 80)),
  );
  assertEqual(intruders, [], "controls inside the title bar band");
  await page.getByRole("link", { name: "店舗マスタ" }).click();
  await page.waitForURL(/\/stores\?platform=macos-unified$/);
  await shot("macos-unified");
});

test("a narrow window shows every screen without sideways scrolling of the page", async () => {
  await page.setViewportSize({ width: 420, height: 800 });
  for (const [route, name] of [["/", "list"], ["/receipts/new", "new-receipt"], ["/summary", "summary"], ["/stores", "stores"], ["/data", "data"]]) {
    await openPage(route);
    await page.locator("main h1").waitFor();
    await page.waitForLoadState("networkidle");
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert(overflow <= 1, `${route} scrolls sideways by ${overflow}px`);
    await shot(`narrow-${name}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
});

test("API failures are shown in Japanese", async () => {
  await openPage("/receipts/rcpt_20240101_deadbeef");
  await page.getByText("対象が見つかりません").waitFor();
  await openPage("/no/such/page");
  await page.getByText("ページが見つかりません").first().waitFor();
});

test("more receipts than the page shows: さらに読み込む raises the limit", async () => {
  const batch = Array.from({ length: 50 }, (_, i) => receipt(`まとめ買い ${i}`, 100 + i));
  await server.api("POST", "/api/receipts", { receipts: batch });
  const total = (await server.api("GET", "/api/receipts?limit=0")).totalCount;
  await openPage("/");
  await page.getByText(`${total} 件中 50 件を表示`).waitFor();
  await page.getByRole("button", { name: `さらに読み込む（残り ${total - 50} 件）` }).click();
  await page.getByText(`${total} 件中 ${total} 件を表示`).waitFor();
  assertEqual(await page.locator("table.receipts tbody tr").count(), total, "all rows shown");
  assertEqual(await page.getByRole("button", { name: /さらに読み込む/ }).count(), 0, "no more button");
});

// Two drinks from one vending machine: same store, day and total, no time. The second is a
// duplicate by content, stored on purpose because its items differ; the same paper again is not
// stored unless the person says it is another purchase.
test("a second real purchase with the same content is stored on purpose, the same paper is not", async () => {
  const drink = (name) => ({
    store: { name: "駅前自販機", address: null, phone: null, registrationNumber: null },
    transaction: { date: "2024-06-03", time: null },
    items: [{ name, price: 150, quantity: 1, reducedTax: true, category: "飲料" }],
    total: 150,
    payment: { method: "現金", amount: 150 },
  });
  const first = await server.api("POST", "/api/receipts", { receipts: [drink("ホットコーヒー")] });
  assertEqual(first.results[0].status, "ok", "the first drink");
  const typeDrink = async (name) => {
    await openPage("/receipts/new");
    await page.getByLabel("店舗名", { exact: true }).fill("駅前自販機");
    await page.getByLabel("日付", { exact: true }).fill("2024-06-03");
    await page.getByLabel("品目1 品名").fill(name);
    await page.getByLabel("品目1 単価").fill("150");
    await page.getByLabel("合計（円）").fill("150");
    await page.getByLabel("支払金額（円）").fill("150");
    await page.getByRole("button", { name: "登録", exact: true }).click();
    await page.getByText(`すでに登録されています（${first.results[0].id}）`).waitFor();
  };
  await typeDrink("緑茶");
  await page.getByRole("button", { name: "別の買い物として登録" }).click();
  await page.getByText("登録しました。この画面の内容はもう変更できません").waitFor();
  const stored = await server.api("GET", `/api/receipts?store=${encodeURIComponent("駅前自販機")}&with_total=true`);
  assertEqual([stored.totalCount, stored.totalAmount], [2, 300], "both drinks count");

  await typeDrink("ホットコーヒー");
  const again = await server.api("GET", `/api/receipts?store=${encodeURIComponent("駅前自販機")}&with_total=true`);
  assertEqual([again.totalCount, again.totalAmount], [2, 300], "the same paper unmarked is only a duplicate");
  await page.getByRole("button", { name: "別の買い物として登録" }).waitFor();
  // The form still holds the typed duplicate: leaving asks first.
  await page.getByRole("navigation", { name: "メニュー" }).getByRole("link", { name: "レシート一覧" }).click();
  await page.getByRole("button", { name: "保存せずに移動する" }).click();
  await page.locator("table.receipts").waitFor();
});

test("nothing is fetched from outside the server and no script error occurred", async () => {
  assertEqual(foreignRequests, [], "requests to other origins");
  assertEqual(pageErrors, [], "page errors");
});

await runCases(cases, {
  setUp: async () => {
    server = await startServer({ web: args.web, dist: args.dist });
    browser = await startBrowser();
    page = await browser.context.newPage();
    page.setDefaultTimeout(10000);
    browser.context.on("request", (request) => {
      const url = request.url();
      if (!url.startsWith(server.base) && !url.startsWith("data:") && !url.startsWith("blob:")) foreignRequests.push(url);
    });
    page.on("pageerror", (error) => pageErrors.push(String(error)));
  },
  tearDown: async () => {
    await browser?.close().catch(() => {});
    await server?.stop().catch(() => {});
  },
  onFailure: (number) => shot(`failed-${number}`),
  lastLines: [`screenshots: ${out}`],
});
