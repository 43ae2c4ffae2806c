// Browser tests of what keeps the user's data safe while editing: registering again the original
// of a corrected receipt, two windows saving the same receipt, the registration form locked once
// stored, leaving a screen with unsaved input, and the change list told as the user made it.
//
//   node browser_edit_safety_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import path from "node:path";
import { assert, assertEqual, caseList, pageSession, parseArgs, runPageCases } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2));
const session = pageSession(args);
const out = session.out;

const { cases, test } = caseList();

let server;
const newPage = () => session.newPage();

async function registered(receipt) {
  const answer = await server.api("POST", "/api/receipts", { receipts: [receipt] });
  assertEqual(answer.results[0].status, "ok", "registered through the API");
  return answer.results[0].id;
}

function receipt(storeName, date, items) {
  const total = items.reduce((sum, [, price]) => sum + price, 0);
  return {
    store: { name: storeName, address: null, phone: null, registrationNumber: null },
    transaction: { date, time: "10:00" },
    items: items.map(([name, price]) => ({ name, price, quantity: 1, reducedTax: false, category: "日用品" })),
    total,
    payment: { method: "現金", amount: total },
  };
}

test("the original of a corrected receipt registered again through the form is its duplicate", async () => {
  const original = receipt("サンセット石油", "2024-05-11", [["レギュラー", 4200]]);
  const id = await registered(original);
  await server.api("PATCH", `/api/receipts/${id}`, { patch: { transaction: { date: "2024-05-12" } } });

  const page = await newPage();
  await page.goto(`${server.base}/receipts/new`);
  await page.getByLabel("店舗名", { exact: true }).fill("サンセット石油");
  await page.getByLabel("日付", { exact: true }).fill("2024-05-11");
  await page.getByLabel("時刻", { exact: true }).fill("10:00");
  await page.getByLabel("品目1 品名").fill("レギュラー");
  await page.getByLabel("品目1 単価").fill("4200");
  await page.getByLabel("品目1 軽減税率").uncheck();
  await page.getByLabel("品目1 分類").fill("日用品");
  await page.getByLabel("合計（円）").fill("4200");
  await page.getByLabel("支払金額（円）").fill("4200");
  await page.getByRole("button", { name: "登録", exact: true }).click();
  await page.getByText("同じ内容のレシートがすでに登録されています").waitFor();
  const link = page.getByRole("link", { name: "登録済みのレシートを開く" });
  assert((await link.getAttribute("href")).includes(id), "the duplicate names the corrected receipt");
  await page.screenshot({ path: path.join(out, "new-receipt-duplicate-of-corrected.png"), fullPage: true });
  const list = await server.api("GET", "/api/receipts?store=サンセット石油");
  assertEqual(list.totalCount, 1, "nothing new stored");
  assertEqual(list.receipts[0].transaction.date, "2024-05-12", "the correction stays");
  await page.close();
});

test("an out-of-date window gets the conflict view instead of changing the wrong item", async () => {
  const id = await registered(receipt("ドラッグひかり", "2024-06-01", [["牛乳", 248], ["ティッシュ", 328], ["缶チューハイ", 158]]));
  const a = await newPage();
  const b = await newPage();
  await a.goto(`${server.base}/receipts/${id}`);
  await b.goto(`${server.base}/receipts/${id}`);
  await b.getByLabel("品目2 品名").waitFor();

  await a.getByRole("button", { name: "品目1 を削除" }).click();
  await a.getByLabel("合計（円）").fill("486");
  await a.getByLabel("支払金額（円）").fill("486");
  await a.getByRole("button", { name: "保存", exact: true }).click();
  await a.getByText("保存しました。").waitFor();
  // The change list names the item that went, not every later item as renamed.
  const changes = a.locator(".change-list li");
  assertEqual(await changes.allTextContents(), ["削除: 品目「牛乳」 ¥248", "合計: ¥734 → ¥486", "支払金額: ¥734 → ¥486"], "A's change list");
  assert(!(await a.locator("details.server-diff").evaluate((d) => d.open)), "the server's diff starts folded");
  await a.screenshot({ path: path.join(out, "detail-change-list.png"), fullPage: true });

  await b.getByLabel("品目2 単価").fill("298");
  await b.getByRole("button", { name: "保存", exact: true }).click();
  await b.getByRole("heading", { name: "このレシートは別の画面で変更されています" }).waitFor();
  await b.screenshot({ path: path.join(out, "detail-conflict.png"), fullPage: true });
  let stored = await server.api("GET", `/api/receipts/${id}`);
  assertEqual(stored.items.map((i) => [i.name, i.price]), [["ティッシュ", 328], ["缶チューハイ", 158]], "nothing wrong stored");
  assert((await b.locator(".changes-elsewhere li").allTextContents()).includes("削除: 品目「牛乳」 ¥248"), "B sees what changed elsewhere");

  await b.getByRole("button", { name: "自分の変更を今の内容に当て直す" }).click();
  assertEqual(await b.getByLabel("品目1 品名").inputValue(), "ティッシュ", "the edit stays on its item");
  assertEqual(await b.getByLabel("品目1 単価").inputValue(), "298", "re-applied price");
  assertEqual(await b.getByLabel("品目2 単価").inputValue(), "158", "the other item untouched");
  await b.getByRole("button", { name: "保存", exact: true }).click();
  await b.getByRole("button", { name: "警告を無視して保存" }).click();
  await b.getByText("警告を無視して保存しました。").waitFor();
  stored = await server.api("GET", `/api/receipts/${id}`);
  assertEqual(stored.items.map((i) => [i.name, i.price]), [["ティッシュ", 298], ["缶チューハイ", 158]], "B's edit on its own item");
  assertEqual(await b.locator(".change-list li").first().textContent(), "「ティッシュ」の単価: ¥328 → ¥298", "B's change list");

  // Discarding instead shows the receipt as it is now.
  await a.getByLabel("メモ").fill("A のメモ");
  await a.getByRole("button", { name: "保存", exact: true }).click();
  await a.getByRole("button", { name: "自分の変更を捨てて今の内容を表示" }).click();
  assertEqual(await a.getByLabel("品目1 単価").inputValue(), "298", "A shows the current receipt");
  assertEqual(await a.getByLabel("メモ").inputValue(), "", "A's edit dropped");
  await a.close();
  await b.close();
});

test("a stored registration locks the form and offers the next steps", async () => {
  const page = await newPage();
  await page.goto(`${server.base}/receipts/new`);
  await page.getByLabel("店舗名", { exact: true }).fill("駅前パン");
  await page.getByLabel("品目1 品名").fill("食パン");
  await page.getByLabel("品目1 単価").fill("280");
  await page.getByLabel("合計（円）").fill("280");
  await page.getByLabel("支払金額（円）").fill("280");
  await page.getByRole("button", { name: "登録", exact: true }).click();
  await page.getByText("登録しました").first().waitFor();
  assert(await page.getByLabel("品目1 単価").isDisabled(), "the stored form cannot be edited");
  await page.getByRole("link", { name: "詳細を見る" }).waitFor();
  await page.screenshot({ path: path.join(out, "new-receipt-locked.png"), fullPage: true });
  await page.getByRole("button", { name: "続けて登録する" }).click();
  assert(await page.getByLabel("品目1 単価").isEnabled(), "the next receipt can be typed");
  await page.close();
});

test("leaving unsaved input asks first, in the app and when the window closes", async () => {
  const page = await newPage();
  await page.goto(`${server.base}/receipts/new`);
  await page.getByLabel("店舗名", { exact: true }).fill("書きかけ商店");
  const menu = page.getByRole("navigation", { name: "メニュー" });
  await menu.getByRole("link", { name: "レシート一覧" }).click();
  const dialog = page.getByRole("dialog", { name: "保存していない変更があります" });
  await dialog.waitFor();
  await page.screenshot({ path: path.join(out, "leave-unsaved-question.png"), fullPage: true });
  await dialog.getByRole("button", { name: "キャンセル" }).click();
  assert(page.url().endsWith("/receipts/new"), "staying on the form");
  assertEqual(await page.getByLabel("店舗名", { exact: true }).inputValue(), "書きかけ商店", "input kept");
  await menu.getByRole("link", { name: "レシート一覧" }).click();
  await dialog.getByRole("button", { name: "保存せずに移動する" }).click();
  await page.waitForURL(`${server.base}/`);

  // On a receipt's detail, opened from the list, the back button asks as well.
  const id = await registered(receipt("戻る商店", "2024-06-02", [["洗剤", 346]]));
  await page.goto(`${server.base}/`);
  await page.getByText("戻る商店").first().click();
  await page.waitForURL(`${server.base}/receipts/${id}`);
  await page.getByLabel("メモ").fill("未保存");
  await page.evaluate(() => history.back());
  await dialog.waitFor();
  assert(page.url().endsWith(`/receipts/${id}`), "the address stays on the receipt");
  await dialog.getByRole("button", { name: "キャンセル" }).click();
  assertEqual(await page.getByLabel("メモ").inputValue(), "未保存", "detail input kept");

  // Closing the window gets the browser's own question.
  const asked = new Promise((resolve) => page.once("dialog", (d) => { resolve(d.type()); void d.dismiss(); }));
  await page.close({ runBeforeUnload: true });
  assertEqual(await Promise.race([asked, new Promise((r) => setTimeout(() => r("none"), 5000))]), "beforeunload", "closing asks");
  await page.close();

  // Saved input leaves without a question.
  const clean = await newPage();
  await clean.goto(`${server.base}/receipts/${id}`);
  await clean.getByLabel("メモ").fill("保存する");
  await clean.getByRole("button", { name: "保存", exact: true }).click();
  await clean.getByText("保存しました。").waitFor();
  await clean.getByRole("navigation", { name: "メニュー" }).getByRole("link", { name: "レシート一覧" }).click();
  await clean.waitForURL(`${server.base}/`);
  await clean.close();
});

await runPageCases(cases, session, {
  ready: () => {
    server = session.server;
  },
});
