// Browser tests of the household's flows through the receipt form and 詳細, at a desktop size
// (1280x800) and a phone size (390x844): a second real purchase of the same things stored on
// purpose, a blank store name refused at its field, 続けて登録する starting a new form, a date
// typed without its year, texts for developers kept behind 「詳細」, every finding of a receipt
// at the top of 詳細, a server that stops and comes back, the undo of a budget deletion and the
// note after an import that a closed page stopped.
//
//   node browser_flows_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import { assert, assertEqual, caseList, pageSession, parseArgs, runPageCases, todayInTokyo } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2));
const session = pageSession(args);
const { cases, test } = caseList();

const SIZES = [
  { name: "1280", width: 1280, height: 800 },
  { name: "390", width: 390, height: 844 },
];
const TODAY = todayInTokyo();
const YEAR = TODAY.slice(0, 4);

let server;
let page;

const shot = (name, size) => session.shot(`${name}-${size.name}`);

function receipt(store, items, extra = {}) {
  const total = items.reduce((sum, [, price]) => sum + price, 0);
  return {
    store: { name: store, address: null, phone: null, registrationNumber: null },
    transaction: { date: TODAY, time: null },
    items: items.map(([name, price, category = "食費"]) => ({ name, price, quantity: 1, reducedTax: true, category })),
    total,
    payment: { method: "現金", amount: total },
    ...extra,
  };
}

async function register(receipts, allowWarnings = false) {
  const answer = await server.api("POST", "/api/receipts", { receipts, allowWarnings });
  assertEqual(answer.results.map((r) => r.status), receipts.map(() => "ok"), "registered");
  return answer.results.map((r) => r.id);
}

async function open(route, size) {
  await page.setViewportSize({ width: size.width, height: size.height });
  await page.goto(`${server.base}${route}`);
}

// Types a receipt of one item into 新規登録 (already open).
async function typeReceipt({ store, date = null, item, price }) {
  await page.getByLabel("店舗名", { exact: true }).fill(store);
  if (date) await page.getByLabel("日付", { exact: true }).fill(date);
  await page.getByLabel("品目1 品名").fill(item);
  await page.getByLabel("品目1 単価").fill(String(price));
  await page.getByLabel("合計（円）").fill(String(price));
}

const storedCount = async (store) =>
  (await server.api("GET", `/api/receipts?limit=0&store=${encodeURIComponent(store)}`)).totalCount;

for (const size of SIZES) {
  const tag = size.name === "1280" ? "一" : "二";

  // Two ¥150 drinks of one vending machine on one day: the same content, two purchases.
  test(`[${size.name}] a duplicate of the same items can be stored as another purchase, with a word on when`, async () => {
    const store = `桜台公園 自販機${tag}`;
    const [first] = await register([receipt(store, [["お茶", 150]])]);
    await open("/receipts/new", size);
    await typeReceipt({ store, item: "お茶", price: 150 });
    await page.getByRole("button", { name: "登録", exact: true }).click();
    const said = page.getByText(`同じ内容のレシートがすでに登録されています（${first}）`);
    await said.waitFor();
    const text = await said.textContent();
    assert(text.includes("自動販売機で同じ飲み物を2回買った"), `the sentence says when it is right: ${text}`);
    assertEqual(await storedCount(store), 1, "nothing stored unmarked");
    await shot("duplicate-same-items", size);
    await page.getByRole("button", { name: "別の買い物として登録" }).click();
    await page.getByText("登録しました。この画面の内容はもう変更できません").waitFor();
    assertEqual(await storedCount(store), 2, "both drinks stored");
  });

  test(`[${size.name}] a store name of spaces alone is refused at its field, and the error goes once fixed`, async () => {
    await open("/receipts/new", size);
    await typeReceipt({ store: " 　 ", item: "卵", price: 238 });
    await page.getByRole("button", { name: "登録", exact: true }).click();
    // The field's accessible name takes in its message, so it is found by its id here.
    const name = page.locator("#f-store-name");
    const message = page.getByText("店舗名が空白だけです。店の名前を入力してください");
    await message.waitFor();
    assertEqual(await name.getAttribute("aria-invalid"), "true", "the field is marked");
    const described = await name.getAttribute("aria-describedby");
    assert(described && (await page.locator(`[id="${described}"]`).textContent()).includes("空白だけ"), "the message is tied to the field");
    await shot("blank-store", size);
    await name.fill(`たまご屋${tag}`);
    await message.waitFor({ state: "detached" });
    assertEqual(await name.getAttribute("aria-invalid"), "false", "the field is no longer marked");
  });

  test(`[${size.name}] 続けて登録する starts a new form: no ticks, no errors, the new store suggested`, async () => {
    const store = `はじめての八百屋${tag}`;
    await open("/receipts/new", size);
    await typeReceipt({ store, item: "キャベツ", price: 198 });
    await page.getByLabel("品目1 軽減税率").check();
    await page.getByRole("button", { name: "＋ 品目を追加" }).click();
    await page.getByLabel("品目2 品名").fill("にんじん");
    await page.getByLabel("品目2 単価").fill("98");
    await page.getByLabel("品目2 軽減税率").check();
    await page.getByLabel("合計（円）").fill("296");
    await page.getByRole("button", { name: "登録", exact: true }).click();
    await page.getByText("登録しました。この画面の内容はもう変更できません").waitFor();
    await page.getByRole("button", { name: "続けて登録する" }).click();
    await page.getByLabel("品目1 品名").waitFor();
    assertEqual(await page.getByLabel("品目1 軽減税率").isChecked(), false, "the new row's mark");
    assertEqual(await page.getByLabel("品目2 品名").count(), 0, "one row");
    assertEqual(await page.locator('[aria-invalid="true"]').count(), 0, "fields marked wrong");
    assertEqual(await page.locator(".field-error, .warnings, .registration-notices").count(), 0, "messages on the new form");
    assertEqual(await page.getByLabel("店舗名", { exact: true }).inputValue(), store, "the store stays for the next receipt");
    const suggested = await page.locator("#store-options option").evaluateAll((options) => options.map((o) => o.value));
    assert(suggested.includes(store), `the store registered a moment ago is suggested: ${suggested.join(", ")}`);
    await shot("next-receipt", size);
  });

  test(`[${size.name}] a month and day without a year are read in this year, and the field says so`, async () => {
    const store = `年なしの店${tag}`;
    await open("/receipts/new", size);
    await typeReceipt({ store, date: "10/21", item: "パン", price: 180 });
    const hint = page.getByTestId("date-year-taken");
    await hint.waitFor();
    assertEqual(await hint.textContent(), `年がないため ${YEAR} 年として読みました（${YEAR}/10/21）。`, "the hint");
    await page.getByRole("button", { name: "登録", exact: true }).click();
    await page.getByText("登録しました。この画面の内容はもう変更できません").waitFor();
    const stored = await server.api("GET", `/api/receipts?store=${encodeURIComponent(store)}`);
    assertEqual(stored.receipts[0].transaction.date, `${YEAR}-10-21`, "the stored date");
  });

  test(`[${size.name}] the system's own words stay behind 「詳細」`, async () => {
    await open("/receipts/new", size);
    await typeReceipt({ store: `支払いの店${tag}`, item: "牛乳", price: 767 });
    await page.getByLabel("支払金額（円）").fill("700");
    await page.getByRole("button", { name: "登録", exact: true }).click();
    const warning = page.getByRole("list", { name: "警告" }).locator("li").first();
    await warning.waitFor();
    const detail = warning.locator(".message-detail");
    assertEqual(await detail.textContent(), "payment.amount(700)とtotal(767)が一致しません", "kept for a bug report");
    assertEqual(await detail.isVisible(), false, "hidden until asked for");
    assert(!(await warning.innerText()).includes("payment.amount"), "the person reads plain words only");
    await shot("warning-closed", size);
    await warning.getByText("詳細", { exact: true }).click();
    assertEqual(await detail.isVisible(), true, "shown when asked for");

    // Files that only begin like a backup or a database: the refusal in plain Japanese, the
    // library's words behind 詳細.
    const files = [
      { name: "memo.zip", mimeType: "application/zip", buffer: Buffer.concat([Buffer.from("PK\x03\x04"), Buffer.alloc(600, 7)]) },
      { name: "book.db", mimeType: "application/octet-stream", buffer: Buffer.concat([Buffer.from("SQLite format 3\0"), Buffer.alloc(4080, 9)]) },
    ];
    for (const file of files) {
      await open("/data", size);
      await page.getByTestId("restore-db-file").setInputFiles(file);
      await page.getByRole("button", { name: "復元…" }).click();
      await page.getByRole("dialog").getByRole("textbox").fill("復元");
      await page.getByRole("dialog").getByRole("button", { name: "置き換えて復元する" }).click();
      const refusal = page.locator(".notice.tone-error").first();
      await refusal.getByText("復元できませんでした。").waitFor();
      const shown = await refusal.innerText();
      assert(!/[A-Za-z]{4,}/.test(shown.replace(/\.(zip|db)/g, "")), `no English shown for ${file.name}: ${shown}`);
      await shot(`restore-refused-${file.name.replace(".", "-")}`, size);
    }
  });

  test(`[${size.name}] 詳細 shows every finding at the top, with the other receipt and 確認済みにする`, async () => {
    const store = `コピー店${tag}`;
    // The same paper typed twice a minute apart; a third receipt spelling the store in half width.
    const [one, two] = await register([
      receipt(store, [["コピー", 100]], { transaction: { date: TODAY, time: "09:12" } }),
      receipt(store, [["コピー代", 100]], { transaction: { date: TODAY, time: "09:13" } }),
    ]);
    const [narrow] = await register([receipt(`ｺﾋﾟｰ店${tag}`, [["用紙", 50]], { transaction: { date: "2024-01-10", time: null } })]);
    await open(`/receipts/${one}`, size);
    const findings = page.getByTestId("review-findings");
    await findings.waitFor();
    const duplicate = findings.locator('li[data-code="possible_duplicate"]');
    await duplicate.waitFor();
    const other = await duplicate.getByRole("link", { name: "もう一方を開く" }).evaluate((a) => a.href);
    assertEqual(new URL(other).pathname, `/receipts/${two}`, "the other receipt");
    assert(!(await findings.innerText()).includes("ユーザーに確認"), "no words meant for the assistant");
    await shot("detail-findings", size);
    await findings.getByRole("button", { name: "確認済みにする" }).click();
    await page.getByText("確認済みにしました。").first().waitFor();
    await findings.waitFor({ state: "detached" });
    const review = await server.api("GET", `/api/receipts?needs_review=true&limit=-1&date_from=${TODAY}&date_to=${TODAY}`);
    assert(!review.receipts.some((r) => r.id === one || r.id === two), "the pair left 要確認");

    // The spelling used less offers the one used more, and takes it in one click.
    await open(`/receipts/${narrow}`, size);
    const variant = page.getByTestId("review-findings").locator('li[data-code="store_name_variant"]');
    await variant.waitFor();
    await variant.getByRole("button", { name: `「${store}」にそろえる` }).click();
    await page.getByText(`表記を「${store}」にそろえました。`).first().waitFor();
    assertEqual((await server.api("GET", `/api/receipts/${narrow}`)).store.name, store, "the stored spelling");
  });

  test(`[${size.name}] a stopped server leaves a message with 再読み込み, and the screen comes back with the server`, async () => {
    // A page of its own, so that the screen loaded on first use has not been loaded yet.
    const own = await session.newPage();
    await own.setViewportSize({ width: size.width, height: size.height });
    try {
      await own.goto(`${server.base}/`);
      await own.locator("table.receipts, .receipt-cards, .status.empty").first().waitFor();
      const refuse = (route) => route.abort("connectionrefused");
      await own.context().route("**/*", refuse);
      await own.getByRole("navigation", { name: "メニュー" }).getByRole("link", { name: "集計" }).click();
      const failed = own.getByTestId("screen-failed");
      await failed.waitFor();
      assert((await failed.innerText()).includes("norimo のサーバーから画面を読み込めませんでした"), "the message");
      await failed.getByRole("button", { name: "再読み込み" }).waitFor();
      assertEqual(await own.getByRole("navigation", { name: "メニュー" }).count(), 1, "the menu stays");
      await own.screenshot({ path: `${session.out}/server-stopped-${size.name}.png`, fullPage: true });
      await own.context().unroute("**/*", refuse);
      await own.getByRole("heading", { name: "集計", exact: true }).waitFor({ timeout: 20000 });
      assertEqual(await own.getByTestId("screen-failed").count(), 0, "the message is gone");
    } finally {
      await own.context().unrouteAll({ behavior: "ignoreErrors" }).catch(() => {});
      await own.close();
    }
  });

  test(`[${size.name}] a deleted budget comes back with 元に戻す`, async () => {
    const budget = { category: `趣味${tag}`, amount: 5000, fromMonth: TODAY.slice(0, 7) };
    const before = (await server.api("GET", "/api/budgets")).budgets;
    await server.api("PUT", "/api/budgets", { budgets: [...before, budget] });
    await open("/budgets", size);
    await page.getByRole("button", { name: `${budget.category}の ${budget.fromMonth} からの予算を削除` }).click();
    await page.getByText(`${budget.category}の ${budget.fromMonth} からの予算を削除しました。`).first().waitFor();
    assert(!(await server.api("GET", "/api/budgets")).budgets.some((b) => b.category === budget.category), "deleted");
    await shot("budget-deleted", size);
    await page.getByRole("button", { name: "元に戻す" }).click();
    await page.getByText("予算の削除を取り消しました。").waitFor();
    assert((await server.api("GET", "/api/budgets")).budgets.some((b) => b.category === budget.category && b.amount === 5000), "back");
    await page.getByRole("button", { name: `${budget.category}の ${budget.fromMonth} からの予算を削除` }).waitFor();
  });

  test(`[${size.name}] the note after a closed page's import counts the part that was on its way`, async () => {
    const store = `取り込みの店${tag}`;
    const file = {
      version: "1",
      receipts: Array.from({ length: 250 }, (_, i) => receipt(store, [["品", 100 + i]], { transaction: { date: "2023-03-01", time: null } })),
    };
    const importer = await session.newPage();
    await importer.setViewportSize({ width: size.width, height: size.height });
    let parts = 0;
    let secondStored;
    const secondSent = new Promise((resolve) => (secondStored = resolve));
    // The second part reaches the server, which stores it; its answer never reaches the page.
    await importer.context().route("**/api/import/json", async (route) => {
      parts += 1;
      if (parts === 2) {
        await route.fetch();
        secondStored();
        return;
      }
      await route.continue();
    });
    try {
      await importer.goto(`${server.base}/data`);
      await importer.getByTestId("import-json-file").setInputFiles({ name: "export.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(file)) });
      await importer.getByRole("button", { name: "読み込む" }).click();
      await secondSent;
    } finally {
      await importer.close();
      await importer.context().unroute("**/api/import/json").catch(() => {});
    }
    assertEqual(await storedCount(store), 200, "two parts stored");
    await open("/data", size);
    const note = page.getByTestId("import-stopped");
    await note.waitFor();
    const text = await note.innerText();
    assert(text.includes("250 件のうち 200 件目までを送ったところで止まりました"), text);
    assert(text.includes("101〜200 件目は登録されている場合があります"), text);
    await note.getByRole("button", { name: "閉じる" }).click();
  });
}

await runPageCases(cases, session, {
  ready: () => {
    ({ server, page } = session);
    // A case that fails leaves its form behind: the next case's navigation leaves it anyway.
    page.on("dialog", (dialog) => void dialog.accept().catch(() => {}));
  },
});
