// Browser tests of the receipt history: the undo toast after a save and after a deletion, going
// back to an earlier version from 変更履歴, and the ゴミ箱 screen (元に戻す, 完全に削除).
//
//   node browser_history_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import path from "node:path";
import { assert, assertEqual, caseList, pageSession, parseArgs, runPageCases } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2));
const session = pageSession(args);
const out = session.out;

const { cases, test } = caseList();

let server;
const newPage = () => session.newPage();

let serial = 0;
async function registered() {
  serial += 1;
  const total = 300 + serial;
  const receipt = {
    store: { name: `ゆうやけ書店 ${serial}号店`, address: null, phone: null, registrationNumber: null },
    transaction: { date: "2024-06-01", time: "12:00" },
    items: [{ name: "文庫本", price: total, quantity: 1, reducedTax: false, category: "本" }],
    total,
    payment: { method: "現金", amount: total },
  };
  const answer = await server.api("POST", "/api/receipts", { receipts: [receipt] });
  assertEqual(answer.results[0].status, "ok", "registered through the API");
  return answer.results[0].id;
}

const history = async (id) => (await server.api("GET", `/api/receipts/${id}/history`)).history;

test("a save offers 元に戻す, which brings the receipt back as it was", async () => {
  const id = await registered();
  const page = await newPage();
  await page.goto(`${server.base}/receipts/${id}`);
  await page.getByLabel("メモ").fill("書き間違い");
  await page.getByRole("button", { name: "保存", exact: true }).click();
  const toast = page.getByTestId("undo-toast");
  await toast.getByRole("button", { name: "元に戻す" }).waitFor();
  await page.screenshot({ path: path.join(out, "undo-toast.png") });
  await toast.getByRole("button", { name: "元に戻す" }).click();
  await toast.getByText("元に戻しました。").waitFor();
  const receipt = await server.api("GET", `/api/receipts/${id}`);
  assertEqual(receipt.note, null, "the note is gone again");
  assertEqual(await page.getByLabel("メモ").inputValue(), "", "the screen shows the receipt as it is");
  assertEqual((await history(id)).map((v) => v.action).join(","), "revert,update,register", "versions");
  await page.close();
});

test("変更履歴 lists the versions in the change list's words and goes back to one", async () => {
  const id = await registered();
  await server.api("PATCH", `/api/receipts/${id}`, { patch: { note: "二度目" } });
  const page = await newPage();
  await page.goto(`${server.base}/receipts/${id}`);
  await page.getByRole("button", { name: "変更履歴" }).click();
  const list = page.getByTestId("version-list");
  await list.locator("li[data-version='2']").getByText("メモ: （なし） → 二度目").waitFor();
  assert(await list.locator("li[data-version='2']").getByText("現在の内容").isVisible(), "the newest is current");
  await page.screenshot({ path: path.join(out, "history-panel.png") });
  await list.locator("li[data-version='1']").getByRole("button", { name: "この版に戻す" }).click();
  await page.getByText("版 1 の内容に戻しました。").waitFor();
  await list.locator("li[data-version='3']").waitFor();
  const receipt = await server.api("GET", `/api/receipts/${id}`);
  assertEqual(receipt.note, null, "version 1 is current");
  assertEqual((await history(id))[0].action, "revert", "a new version records the revert");
  assertEqual((await history(id))[0].origin, "web", "from the web UI");
  await page.close();
});

test("a deletion offers 元に戻す, which brings the receipt back with its id", async () => {
  const id = await registered();
  const page = await newPage();
  await page.goto(`${server.base}/receipts/${id}`);
  await page.getByRole("button", { name: "削除…" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "削除する" }).click();
  await page.waitForURL(`${server.base}/`);
  const toast = page.getByTestId("undo-toast");
  await toast.getByRole("button", { name: "元に戻す" }).click();
  await page.waitForURL(`${server.base}/receipts/${id}`);
  const receipt = await server.api("GET", `/api/receipts/${id}`);
  assertEqual(receipt.id, id, "back under its id");
  await page.close();
});

test("ゴミ箱 shows the deleted receipts with their count, puts one back and deletes one for good", async () => {
  const kept = await registered();
  const dropped = await registered();
  await server.api("DELETE", `/api/receipts/${kept}`);
  await server.api("DELETE", `/api/receipts/${dropped}`);
  const page = await newPage();
  await page.goto(`${server.base}/`);
  const nav = page.getByRole("navigation", { name: "メニュー" });
  await nav.getByTestId("trash-nav-count").getByText("2").waitFor();
  await nav.getByRole("link", { name: /ゴミ箱/ }).click();
  await page.waitForURL(`${server.base}/trash`);
  const list = page.getByTestId("trash-list");
  await list.locator(`li[data-id='${kept}']`).waitFor();
  await page.screenshot({ path: path.join(out, "trash.png") });

  await list.locator(`li[data-id='${kept}']`).getByRole("button", { name: "元に戻す" }).click();
  await page.getByText("を元に戻しました。").waitFor();
  assertEqual((await server.api("GET", `/api/receipts/${kept}`)).id, kept, "restored");

  await list.locator(`li[data-id='${dropped}']`).getByRole("button", { name: "完全に削除" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("この操作は元に戻せません").waitFor();
  await dialog.getByRole("button", { name: "完全に削除する" }).click();
  await page.getByText("ゴミ箱は空です。").waitFor();
  assertEqual((await server.api("GET", "/api/trash")).totalCount, 0, "the trash is empty");
  assertEqual((await server.api("GET", `/api/receipts/${dropped}/history`)).error.code, "not_found", "its history is gone");
  await nav.getByTestId("trash-nav-count").waitFor({ state: "detached" });
  await page.close();
});

await runPageCases(cases, session, {
  ready: () => {
    server = session.server;
  },
});
