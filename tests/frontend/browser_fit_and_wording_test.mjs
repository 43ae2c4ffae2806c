// Browser tests of how the web UI fits and speaks, at a desktop size (1440x900) and a phone size
// (390x844): receipts as cards on a phone, the focused field never under the sticky sums bar,
// the category summary adding up to the store summary, list filters in the address, and problems
// told in plain Japanese with the system's own words kept in a detail line. Screenshots of every
// screen at both sizes go to --out.
//
//   node browser_fit_and_wording_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import { mkdirSync } from "node:fs";
import path from "node:path";
import { assert, assertEqual, parseArgs, startBrowser, startServer, todayInTokyo } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2));
const out = path.resolve(args.out ?? "screenshots");
mkdirSync(out, { recursive: true });

const SIZES = [
  { name: "1440", width: 1440, height: 900 },
  { name: "390", width: 390, height: 844 },
];

const cases = [];
const test = (name, body) => cases.push({ name, body });

const today = todayInTokyo();
const LONG_STORE = "サンセット石油 セルフステーション 東久留米インター南 第二給油所";

function receipt(storeName, items, extra = {}) {
  const total = items.reduce((sum, [, price, quantity = 1]) => sum + price * quantity, 0);
  return {
    store: { name: storeName, address: null, phone: "042-000-1111", registrationNumber: null },
    transaction: { date: today, time: "10:00" },
    items: items.map(([name, price, quantity = 1, category = "食費"]) => ({ name, price, quantity, reducedTax: true, category })),
    total,
    payment: { method: "現金", amount: total },
    ...extra,
  };
}

// This month: a 外税 receipt (items 1,200 + tax 116), a receipt 60 yen below its items (a
// discount), ordinary ones, one with a very long store name; and one on a national holiday.
const BOOK = [
  receipt(LONG_STORE, [["レギュラー", 1000, 1, "ガソリン代"], ["缶コーヒー", 200]], {
    taxStyle: "外税",
    tax: [{ rate: 10, amount: 100, taxableAmount: 1000 }, { rate: 8, amount: 16, taxableAmount: 200 }],
    total: 1316,
    payment: { method: "クレジット", amount: 1316 },
  }),
  receipt("みどり商店", [["豚こま", 498], ["キャベツ", 198], ["洗剤", 346, 1, "日用品"]], {
    total: 982,
    payment: { method: "現金", amount: 982 },
  }),
  receipt("駅前パン", [["食パン", 280]], { payment: { method: "PayPay", amount: 280 } }),
  receipt("駅前パン", [["メロンパン", 160, 2]], { transaction: { date: today, time: "17:00" }, payment: { method: "PayPay", amount: 320 } }),
  receipt("こどもの日の店", [["かしわ餅", 540]], { transaction: { date: "2024-05-06", time: "11:00" } }),
];

function expectedMonthEnd() {
  const [y, m] = today.split("-").map(Number);
  return `${today.slice(0, 8)}${String(new Date(y, m, 0).getDate()).padStart(2, "0")}`;
}

let server;
let browser;
let page;
let size;
const pageErrors = [];

async function shot(name) {
  await page.screenshot({ path: path.join(out, `${name}-${size.name}.png`), fullPage: true });
}

async function openPage(route) {
  await page.goto(`${server.base}${route}`);
}

/** Nothing of the page sticks out sideways (no horizontal scrolling of the whole page). */
async function assertNoSidewaysScroll(what) {
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert(overflow <= 0, `${what}: the page is ${overflow}px wider than the window`);
}

/** The list's sum (which comes in a request of its own, after the rows) shows that amount. */
async function assertListTotal(amount, what) {
  const text = `¥${amount.toLocaleString("en-US")}`;
  await page.locator('[data-testid="list-total"]', { hasText: text }).waitFor({ timeout: 10000 });
  assertEqual(await page.getByTestId("list-total").textContent(), text, what);
}

/** On a phone the list's filters fold under one button; opens them where they are folded. */
async function showListFilters() {
  const toggle = page.locator("button.filters-toggle");
  if ((await toggle.isVisible()) && (await toggle.getAttribute("aria-expanded")) === "false") await toggle.click();
}

test("the list: cards on a phone, filters in the address, the filtered sum, holidays like Sundays", async () => {
  await openPage("/");
  const rows = page.locator("table.receipts tbody tr");
  await rows.first().waitFor();
  const listed = await server.api("GET", "/api/receipts?limit=0&with_total=true");
  await assertListTotal(listed.totalAmount, "sum of all receipts");

  // Each row is one compact line or card, never a column of single characters.
  const heights = await rows.evaluateAll((trs) => trs.map((tr) => tr.getBoundingClientRect().height));
  const limit = size.width < 600 ? 130 : 60;
  assert(heights.every((h) => h < limit), `row heights ${heights} should stay below ${limit}px`);
  const storeWidth = await page.locator("table.receipts td.store").first().evaluate((td) => td.getBoundingClientRect().width);
  assert(storeWidth > 150, `store cell only ${storeWidth}px wide`);
  await assertNoSidewaysScroll("list");
  // On a phone the filters are folded: the first screen shows receipts, not the filter panel.
  if (size.width < 600) {
    const firstRowTop = await rows.first().evaluate((tr) => tr.getBoundingClientRect().top);
    assert(firstRowTop < size.height / 2, `the first receipt starts ${firstRowTop}px down`);
    assertEqual(await page.getByLabel("店舗名（一部）").isVisible(), false, "filters folded");
  }
  await shot("list");

  // A period button applies its dates, is marked, and the address keeps the filter over a reload.
  await showListFilters();
  await page.getByRole("button", { name: "今月" }).click();
  await page.waitForURL(/date_from=/);
  assertEqual(await page.getByRole("button", { name: "今月" }).getAttribute("aria-pressed"), "true", "今月 marked");
  const params = new URL(page.url()).searchParams;
  const wanted = await server.api(
    "GET",
    `/api/receipts?limit=0&with_total=true&store=${encodeURIComponent("駅前")}&date_from=${params.get("date_from")}&date_to=${params.get("date_to")}`,
  );
  assert(wanted.totalCount >= 2, "the book has this month's 駅前 receipts");
  await page.getByLabel("店舗名（一部）").fill("駅前");
  await page.getByRole("button", { name: "絞り込む" }).click();
  await page.waitForURL(/store=/);
  const shown = `${wanted.totalCount} 件中 ${wanted.totalCount} 件を表示`;
  await page.getByText(shown).waitFor();
  await assertListTotal(wanted.totalAmount, "sum of the filtered receipts");
  await page.reload();
  await page.getByText(shown).waitFor();
  if (size.width < 600) {
    // Folded again, the button names the filters in use.
    const summary = await page.locator(".filters-toggle-summary").textContent();
    assert(summary.includes("店舗「駅前」"), `the folded filters read "${summary}"`);
  }
  await showListFilters();
  assertEqual(await page.getByLabel("店舗名（一部）").inputValue(), "駅前", "filter kept over a reload");
  assertEqual(await page.getByRole("button", { name: "今月" }).getAttribute("aria-pressed"), "true", "still marked");
  await page.goBack();
  await page.waitForURL((url) => !url.search.includes("store="));
  assertEqual(await page.getByLabel("店舗名（一部）").inputValue(), "", "back restores the earlier filters");
  // The menu's entry shows the list with the filters in use, and the address says so.
  await page.locator("nav.nav").getByRole("link", { name: "レシート一覧" }).click();
  await page.waitForFunction(() => new URLSearchParams(location.search).has("date_from"));

  // A reversed range is named and not applied.
  await showListFilters();
  const before = page.url();
  await page.getByLabel("開始日").fill("2024-05-31");
  await page.getByLabel("終了日").fill("2024-05-01");
  await page.getByRole("button", { name: "絞り込む" }).click();
  await page.getByRole("alert").filter({ hasText: "開始日が終了日より後になっています" }).waitFor();
  assertEqual(page.url(), before, "a reversed range is not applied");

  // A national holiday is marked like a Sunday.
  await openPage("/?date_from=2024-05-06&date_to=2024-05-06");
  const holidayRow = page.locator("table.receipts tbody tr").first();
  await holidayRow.waitFor();
  await page.waitForFunction(() => document.querySelector("table.receipts tbody tr")?.classList.contains("day-off"));
  assertEqual(await holidayRow.locator("td.dow").getAttribute("title"), "こどもの日 振替休日", "the holiday's name");
});

test("the focused item field is never under the sticky sums bar", async () => {
  await openPage("/receipts/new");
  await page.getByLabel("店舗名", { exact: true }).fill("まとめ買いの店");
  const covered = [];
  for (let i = 1; i <= 10; i++) {
    if (i > 1) await page.getByRole("button", { name: "＋ 品目を追加" }).click();
    await page.getByLabel(`品目${i} 品名`).focus();
    await page.keyboard.type(`品目その${i}`);
    await page.keyboard.press("Tab");
    await page.keyboard.type(String(100 + i));
    for (const label of [`品目${i} 品名`, `品目${i} 単価`]) {
      await page.getByLabel(label).focus();
      const gap = await page.evaluate((name) => {
        const field = document.querySelector(`[aria-label="${name}"]`).getBoundingClientRect();
        const bar = document.querySelector(".sums").getBoundingClientRect();
        return bar.top - field.bottom;
      }, label);
      if (gap < 0) covered.push(`${label} by ${-gap}px`);
    }
  }
  assertEqual(covered, [], "fields covered by the sums bar");
  // The window as the user sees it while typing in the last item, the bar below the field.
  await page.screenshot({ path: path.join(out, `new-typing-${size.name}.png`) });
  await page.getByLabel("外税（税を別に加算）").check();
  const select = page.getByLabel("税1 税率");
  const clipped = await select.evaluate((el) => el.scrollWidth > el.clientWidth + 1);
  assert(!clipped, "the 税率 select shows its whole label");
  await assertNoSidewaysScroll("new receipt");
  await shot("new");
});

test("the category view adds up to the store view, and its rows open the list", async () => {
  await openPage("/summary");
  const total = page.getByTestId("summary-total");
  await total.waitFor();
  const storeTotal = await total.textContent();
  const expected = (await server.api("GET", `/api/summarize/reconciliation?date_from=${today.slice(0, 8)}01&date_to=${today}`)).receiptTotal;
  assertEqual(storeTotal, `¥${expected.toLocaleString("en-US")}`, "store view total");
  const percents = await page.locator(".summary-table tbody td:nth-child(4)").allTextContents();
  assert(percents.every((p) => /^\d+\.\d%$/.test(p)), `one percentage format: ${percents}`);
  await assertNoSidewaysScroll("summary by store");
  await shot("summary-store");

  await page.locator("label").filter({ hasText: /^分類$/ }).click();
  const taxRow = page.locator("tr.adjustment").filter({ hasText: "消費税（外税）" });
  await taxRow.waitFor();
  assertEqual(await taxRow.locator("td").first().textContent(), "¥116", "外税 tax row");
  assertEqual(
    await page.locator("tr.adjustment").filter({ hasText: "品目合計との差" }).locator("td").first().textContent(),
    "-¥60",
    "difference row",
  );
  assertEqual(await total.textContent(), storeTotal, "category total equals store total");
  await page.getByText("件数について").waitFor();
  await shot("summary-category");

  // A period without receipts: the trend chart's axis in whole yen (looked at in the screenshot).
  await page.locator("label").filter({ hasText: /^期間指定$/ }).click();
  await page.getByLabel("開始日").fill("2001-01-01");
  await page.getByLabel("終了日").fill("2001-02-28");
  await page.getByText("この期間のレシートはありません。").waitFor();
  await shot("summary-empty");
  await page.locator("label").filter({ hasText: /^今月$/ }).click();

  // A store row opens the list of that store within the period.
  await page.locator("label").filter({ hasText: /^店舗$/ }).click();
  await page.getByRole("link", { name: "駅前パン" }).click();
  await page.waitForURL(/store=/);
  const params = new URL(page.url()).searchParams;
  const wanted = await server.api("GET", `/api/receipts?limit=0&${params}`);
  await page.getByText(`${wanted.totalCount} 件中 ${wanted.totalCount} 件を表示`).waitFor();
  assertEqual([params.get("date_from"), params.get("date_to")], [`${today.slice(0, 8)}01`, expectedMonthEnd()], "the period");
  assertEqual(await page.getByLabel("店舗名（一部）").inputValue(), "駅前パン", "store filter from the summary");
});

test("problems are told in plain Japanese naming the field, the system's words below", async () => {
  await openPage("/receipts/new");
  await page.getByLabel("店舗名", { exact: true }).fill("ことばの店");
  await page.getByLabel("品目1 品名").fill("牛乳");
  await page.getByLabel("品目1 単価").fill("248");
  await page.getByRole("button", { name: "登録" }).click();
  const totalField = page.getByLabel("合計（円）");
  await page.getByText("合計を入力してください").first().waitFor();
  assertEqual(await totalField.getAttribute("aria-invalid"), "true", "the 合計 field is highlighted");

  // 支払金額 follows 合計 as it is typed; a total above the items is a warning in plain words.
  await totalField.fill("300");
  assertEqual(await page.getByLabel("支払金額（円）").inputValue(), "300", "支払金額 follows 合計");
  await page.getByRole("button", { name: "登録" }).click();
  const warning = page.getByRole("list", { name: "警告" }).locator("li").first();
  await warning.waitFor();
  assertEqual(await warning.locator(".message-detail").textContent(), "items合計(248)とtotal(300)が52円ズレています", "detail line");
  assert((await warning.textContent()).startsWith("品目合計 ¥248 が合計 ¥300 と ¥52 違います。"), "plain sentence");
  await shot("new-warning");

  // An import file's receipts: each row with its store, date and total, problems in plain words.
  await openPage("/data");
  const file = {
    version: "1",
    receipts: [
      receipt("インポートの店", [["りんご", 150]]),
      { ...receipt("日付の誤った店", [["みかん", 120]]), transaction: { date: "2024-02-30", time: null } },
    ],
  };
  await page.getByTestId("import-json-file").setInputFiles({ name: "export.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(file)) });
  await page.getByRole("button", { name: "読み込む" }).click();
  const results = page.locator("table.import-results tbody tr");
  await results.nth(1).waitFor();
  assertEqual(await results.nth(0).locator("td.store").textContent(), "インポートの店", "store from the file");
  assertEqual(await results.nth(0).locator("td.amount").textContent(), "¥150", "total from the file");
  assertEqual(await results.nth(1).locator("td.date").textContent(), "2024-02-30", "date from the file");
  const problem = results.nth(1).locator(".field-error");
  assert((await problem.locator(".message-main").textContent()).includes("日付はカレンダーにない日付です"), "plain validation text");
  assert((await problem.locator(".message-detail").textContent()).includes("[date_parsing]"), "the system's text as detail");
  await assertNoSidewaysScroll("import results");
  await shot("data");
});

test("店舗マスタ: no sideways scrolling, a rename to an existing name offers a merge", async () => {
  // A receipt of its own per window size (a different total keeps it apart from the one merged
  // at the other size).
  // A spelling of its own per size too: a merge remembers the spelling it merged, and files later
  // receipts under it with the surviving store.
  const spelling = `駅前ぱん${SIZES.indexOf(size) + 1}`;
  const added = await server.api("POST", "/api/receipts", { receipts: [receipt(spelling, [["あんぱん", 150 + SIZES.indexOf(size)]])] });
  assertEqual(added.results[0].status, "ok", "the second store's receipt registered");
  const countOf = async (name) => (await server.api("GET", "/api/stores")).find((s) => s.name === name)?.receiptCount ?? 0;
  const expected = (await countOf("駅前パン")) + 1;
  const spelled = (await server.api("GET", "/api/stores")).find((s) => s.name === spelling);
  await openPage("/stores");
  const row = page.locator(`tr[data-store-id="${spelled.id}"]`);
  await row.waitFor();
  await assertNoSidewaysScroll("stores");
  const phone = page.locator("td.phone").first();
  const lineHeight = await phone.evaluate((td) => parseFloat(getComputedStyle(td).lineHeight) || 24);
  const phoneHeight = await phone.evaluate((td) => td.getBoundingClientRect().height);
  assert(phoneHeight < lineHeight * 2 + 16, `the phone number wraps (${phoneHeight}px)`);
  await shot("stores");

  await row.getByRole("button", { name: "編集" }).click();
  await page.locator("tr.editing").getByLabel("店舗名").fill("駅前パン");
  await page.locator("tr.editing").getByRole("button", { name: "保存" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("同じ名前の店舗があります").waitFor();
  await shot("stores-merge-offer");
  await dialog.getByRole("button", { name: "統合する" }).click();
  await page.getByText("統合しました。レシート 1 件を移動しました。").waitFor();
  const stores = await server.api("GET", "/api/stores");
  assertEqual(stores.filter((s) => s.name.startsWith("駅前")).map((s) => [s.name, s.receiptCount]), [["駅前パン", expected]], "merged");
  const survivor = stores.find((s) => s.name === "駅前パン");
  assert((survivor.aliases ?? []).some((a) => a.name === spelling), `the merged spelling is an alias: ${JSON.stringify(survivor)}`);
  await page.locator(`tr[data-store-id="${survivor.id}"]`).getByText(`別名: ${spelling}`).waitFor();
});

test("the menu shows every entry at once, on a phone too", async () => {
  await openPage("/data");
  await page.locator("nav.nav").waitFor();
  assertEqual(await page.locator("nav.nav").evaluate((nav) => nav.hasAttribute("data-more-end")), false, "nothing beyond the edge");
  // Every entry lies whole inside the window, its label not cut, without swiping.
  const hidden = await page.locator("nav.nav a").evaluateAll((links) =>
    links
      .filter((a) => {
        const r = a.getBoundingClientRect();
        return r.left < 0 || r.right > window.innerWidth + 0.5 || a.scrollWidth > a.clientWidth + 1;
      })
      .map((a) => a.textContent),
  );
  assertEqual(hidden, [], "menu entries out of sight");
  await assertNoSidewaysScroll("menu");
  await shot("nav-data");
});

test("新規登録 offers the book's stores and items; new rows are 10 % goods unless the store says otherwise", async () => {
  await server.api("POST", "/api/receipts", {
    receipts: [
      {
        ...receipt("さくら台ストア", [["豆腐", 98], ["納豆", 88], ["キッチンペーパー", 198, 1, "日用品"]]),
        store: { name: "さくら台ストア", address: "東京都練馬区桜台1-1-1", phone: null, registrationNumber: "T1234567890123" },
      },
    ],
    allowWarnings: true,
  });
  await openPage("/receipts/new");
  const firstRate = page.getByLabel("品目1 軽減税率");
  assertEqual(await firstRate.isChecked(), false, "a row of an unknown store starts at 10 %");
  const options = await page.locator("#store-options option").evaluateAll((os) => os.map((o) => [o.value, o.textContent]));
  assert(
    options.some(([name, text]) => name === "さくら台ストア" && text.includes("東京都練馬区桜台1-1-1") && text.includes("T1234567890123")),
    `store suggestions: ${JSON.stringify(options)}`,
  );
  await page.getByLabel("店舗名", { exact: true }).fill("さくら台ストア");
  assertEqual(await page.getByLabel("住所").inputValue(), "東京都練馬区桜台1-1-1", "address from the book");
  assertEqual(await page.getByLabel("登録番号").inputValue(), "T1234567890123", "registration number from the book");
  assertEqual(await firstRate.isChecked(), true, "the store's lines are mostly 8 %");
  await page.getByRole("button", { name: "＋ 品目を追加" }).click();
  assertEqual(await page.getByLabel("品目2 軽減税率").isChecked(), true, "a new row of this store");
  await page.getByLabel("品目1 品名").fill("キャベツ");
  assertEqual(await page.getByLabel("品目1 分類").inputValue(), "食費", "the item's last category");

  // 曜日 chosen by hand gives way to a later date; chosen after the date, it stays.
  const date = page.getByLabel("日付", { exact: true });
  const dow = page.getByLabel("曜日");
  await date.fill("2026/12/16");
  await dow.selectOption("木");
  await date.fill("2026/12/19");
  assertEqual(await dow.inputValue(), "土", "曜日 follows the new date");
  await dow.selectOption("金");
  await page.getByLabel("時刻").fill("09:30");
  assertEqual(await dow.inputValue(), "金", "a day chosen after the date stays");
  await assertNoSidewaysScroll("new receipt with suggestions");
  await shot("new-suggestions");
});

test("notices of a registration are told in Japanese with the book's spelling to take", async () => {
  const which = SIZES.indexOf(size);
  const spelling = ["こどもの日の 店", "こどもの　日の店"][which];
  const category = ["ｶﾞｿﾘﾝ代", "ガソリン　代"][which];
  await openPage("/receipts/new");
  await page.getByLabel("店舗名", { exact: true }).fill(spelling);
  await page.getByLabel("品目1 品名").fill("軽油");
  await page.getByLabel("品目1 単価").fill(String(700 + which));
  await page.getByLabel("品目1 分類").fill(category);
  await page.getByLabel("合計（円）").fill(String(700 + which));
  await page.getByRole("button", { name: "登録" }).click();
  await page.getByText("登録しました。この画面の内容はもう変更できません。").waitFor();
  const notices = page.getByRole("list", { name: "お知らせ" });
  const storeNotice = notices.locator('li[data-code="store_name_variant"]');
  await storeNotice.waitFor();
  assert((await storeNotice.locator(".message-main").textContent()).includes("登録済みの「こどもの日の店」"), "the stored spelling named");
  assert((await storeNotice.locator(".message-detail").textContent()).includes(spelling), "the server's words below");
  await notices.locator('li[data-code="category_variant"]').waitFor();
  await shot("new-notices");
  await storeNotice.getByRole("button", { name: "「こどもの日の店」にそろえる" }).click();
  await page.getByText("表記を登録済みの「こどもの日の店」にそろえました。").waitFor();
  await notices.locator('li[data-code="category_variant"]').getByRole("button", { name: "「ガソリン代」にそろえる" }).click();
  await page.getByText("表記を登録済みの「ガソリン代」にそろえました。").waitFor();
  const id = new URL(await page.getByRole("link", { name: "登録したレシートを開く" }).evaluate((a) => a.href)).pathname.split("/").pop();
  const stored = await server.api("GET", `/api/receipts/${id}`);
  assertEqual([stored.store.name, stored.items[0].category], ["こどもの日の店", "ガソリン代"], "the book's spellings stored");
  assertEqual(await notices.count(), 0, "nothing left to take");

  // An import's result table tells a probable second reading, linking the other receipt.
  await openPage("/data");
  const date = ["2026-11-03", "2026-11-04"][which];
  // The same paper read twice, its time and an item name read differently the second time.
  const reading = (name, time) => ({ ...receipt("読み違いの店", [[name, 430]]), transaction: { date, time } });
  const file = { version: "1", receipts: [reading("牛乳", "12:00"), reading("牛孔", "12:01")] };
  await page.getByTestId("import-json-file").setInputFiles({ name: "twice.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(file)) });
  await page.getByRole("button", { name: "読み込む" }).click();
  const second = page.locator("table.import-results tbody tr").nth(1);
  const notice = second.locator('li[data-code="possible_duplicate"]');
  await notice.waitFor();
  assert((await notice.locator(".message-main").textContent()).startsWith("同じレシートを二重に"), "plain sentence");
  await notice.getByRole("link", { name: "もう一方を開く" }).waitFor();
  await assertNoSidewaysScroll("import notices");
  await shot("data-notices");
  // 要確認 tells it in the same words.
  await openPage("/review");
  const listed = page.locator('li.review-notice[data-code="possible_duplicate"]').first();
  await listed.waitFor();
  assert((await listed.locator(".message-main").textContent()).startsWith("同じレシートを二重に"), "plain sentence on 要確認");
});

test("詳細 without a photo gives the editor the width; with the sums bar above the totals", async () => {
  const listed = await server.api("GET", `/api/receipts?store=${encodeURIComponent("サンセット石油")}`);
  await openPage(`/receipts/${listed.receipts[0].id}`);
  await page.getByText("写真はありません").waitFor();
  const table = await page.locator("table.items-table").boundingBox();
  const scroller = await page.locator("table.items-table").evaluate((t) => {
    const box = t.closest(".table-scroll");
    return box.scrollWidth - box.clientWidth;
  });
  assert(scroller <= 1, `the item table needs ${scroller}px of sideways scrolling`);
  if (size.width >= 1200) {
    const editor = await page.locator(".detail-with-photo > form").boundingBox();
    assert(editor.width > size.width * 0.6, `the editor takes the width: ${editor.width}px`);
  }
  assert(table.width > 0, "the table is shown");
  // Scrolled so that the payment field is at the bottom of the window: the bar is not over it.
  const payment = page.getByLabel("支払金額（円）");
  await payment.evaluate((el) => window.scrollBy(0, el.getBoundingClientRect().bottom - window.innerHeight + 4));
  const gap = await page.evaluate(() => {
    const field = document.querySelector("#f-payment-amount").getBoundingClientRect();
    const bar = document.querySelector(".sums").getBoundingClientRect();
    return field.top >= bar.bottom - 1 || field.bottom <= bar.top + 1;
  });
  assert(gap, "the sums bar lies over the payment field");
  // 外税 amounts are not cut in the tax table.
  const cut = await page.locator(".tax-table input.num").evaluateAll((inputs) => inputs.filter((i) => i.scrollWidth > i.clientWidth + 1).map((i) => i.value));
  assertEqual(cut, [], "tax amounts cut");
  await page.evaluate(() => window.scrollTo(0, 0));
  await shot("detail-no-photo");
});

async function main() {
  let passed = 0;
  let failed = 0;
  let run = 0;
  try {
    server = await startServer({ web: args.web, dist: args.dist });
    const registered = await server.api("POST", "/api/receipts", { receipts: BOOK, allowWarnings: true });
    assertEqual(registered.results.map((r) => r.status), BOOK.map(() => "ok"), "book registered");
    browser = await startBrowser();
    page = await browser.context.newPage();
    page.setDefaultTimeout(10000);
    page.on("pageerror", (error) => pageErrors.push(String(error)));
    for (const current of SIZES) {
      size = current;
      await page.setViewportSize({ width: size.width, height: size.height });
      for (const { name, body } of cases) {
        run++;
        try {
          await body();
          passed++;
          console.log(`ok   [${size.name}] ${name}`);
        } catch (error) {
          failed++;
          console.log(`FAIL [${size.name}] ${name}\n     ${String(error?.stack ?? error).split("\n").slice(0, 4).join("\n     ")}`);
          await shot(`failed-${run}`).catch(() => {});
        }
      }
    }
    if (pageErrors.length > 0) {
      failed++;
      console.log(`FAIL page errors: ${pageErrors.join("\n")}`);
    }
  } catch (error) {
    failed++;
    console.log(`FAIL set-up: ${error?.stack ?? error}`);
  } finally {
    await browser?.close().catch(() => {});
    await server?.stop().catch(() => {});
  }
  console.log(`screenshots: ${out}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && passed === run && run === cases.length * SIZES.length ? 0 : 1);
}

await main();
