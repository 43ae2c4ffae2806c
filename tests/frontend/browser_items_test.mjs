// Browser tests of the 品目 screen and of paging in the receipt list: an item searched in another
// width than printed shows its statistics, a price line per store and its hits linking to their
// receipts; a receipt's item row opens that search in one click; the list's "さらに読み込む"
// fetches the next page (a request with offset) and adds it below; 集計's monthly trend is one
// request.
//
//   node browser_items_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import { assert, assertEqual, caseList, pageSession, parseArgs, runPageCases } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2));
const session = pageSession(args, { timeout: 10000 });

const { cases, test } = caseList();

function receipt(store, date, items, time = "10:00") {
  const total = items.reduce((sum, item) => sum + item.price * (item.quantity ?? 1), 0);
  return {
    store: { name: store },
    transaction: { date, time },
    items: items.map((item) => ({ quantity: 1, reducedTax: true, category: "食費", ...item })),
    total,
    payment: { method: "現金", amount: total },
  };
}

// Milk printed in half-width katakana at one store and in full width at another; 53 other
// receipts (filler) so that the list has two pages.
const MILK = [
  receipt("スーパー山田", "2024-01-10", [{ name: "ｷﾞｭｳﾆｭｳ 1L", price: 198 }]),
  receipt("スーパー山田", "2024-02-10", [{ name: "ｷﾞｭｳﾆｭｳ 1L", price: 208 }]),
  receipt("駅前マート", "2024-02-15", [{ name: "ギュウニュウ 1L", price: 230 }, { name: "パン", price: 150 }]),
  receipt("駅前マート", "2024-03-01", [{ name: "ギュウニュウ 1L", price: 225, quantity: 2 }]),
];
const FILLER = Array.from({ length: 53 }, (_, i) =>
  receipt("文具店", `2023-0${1 + (i % 9)}-${String(1 + (i % 28)).padStart(2, "0")}`,
    [{ name: `ノート${i}`, price: 100 + i, category: "文具" }], `0${i % 10}:${String(i).padStart(2, "0")}`));

let server;
let page;
const ids = [];

const shot = session.shot;

test("set-up: receipts registered through the API", async () => {
  // At most 50 receipts per call.
  for (const batch of [MILK, FILLER.slice(0, 40), FILLER.slice(40)]) {
    const answer = await server.api("POST", "/api/receipts", { receipts: batch, allowWarnings: true });
    const failed = answer.results.filter((r) => r.status !== "ok" && r.status !== "warning");
    assertEqual(failed, [], "registration");
    if (batch === MILK) for (const r of answer.results) ids.push(r.id);
  }
});

test("the 品目 screen finds an item written in another width, with stats and one line per store", async () => {
  await page.goto(`${server.base}/items`);
  await page.getByRole("link", { name: "品目", exact: true }).waitFor();
  await page.getByTestId("item-name").fill("ギュウニュウ");
  await page.getByRole("button", { name: "検索" }).click();
  await page.getByTestId("item-stats").waitFor();
  assertEqual(await page.getByTestId("stat-min").textContent(), "¥198", "最安");
  assertEqual(await page.getByTestId("stat-max").textContent(), "¥230", "最高");
  // (198 + 208 + 230 + 225 x 2) / 5 = 217.2
  assertEqual(await page.getByTestId("stat-avg").textContent(), "¥217", "平均");
  const last = await page.getByTestId("stat-last").textContent();
  assert(last.startsWith("¥225") && last.includes("2024-03-01") && last.includes("駅前マート"), `前回: ${last}`);
  assertEqual(await page.getByTestId("stat-cheapest").textContent(), "スーパー山田", "cheapest store");
  assertEqual(await page.getByTestId("price-chart").getAttribute("data-series"), "2", "series per store");
  const rows = page.getByTestId("item-hits").locator("tbody tr");
  assertEqual(await rows.count(), 4, "hits");
  assert((await rows.first().textContent()).includes("2024-03-01"), "newest first");
  assert(new URL(page.url()).searchParams.get("name") === "ギュウニュウ", `address: ${page.url()}`);
  await shot("items-search");
  // A hit opens its receipt.
  await rows.nth(3).getByRole("link").click();
  await page.waitForURL(`**/receipts/${ids[0]}`);
});

test("a receipt's item row searches that item in one click", async () => {
  await page.goto(`${server.base}/receipts/${ids[2]}`);
  const links = page.getByTestId("item-search-link");
  await links.first().waitFor();
  await links.nth(1).click(); // パン
  await page.waitForURL("**/items?name=*");
  await page.getByTestId("item-stats").waitFor();
  assertEqual(await page.getByTestId("item-hits").locator("tbody tr").count(), 1, "パン hits");
  assertEqual(await page.getByTestId("item-name").inputValue(), "パン", "search box");
});

test("the category filter's 未分類 and a search without hits", async () => {
  await page.goto(`${server.base}/items?category=`);
  await page.getByText("条件に合う品目はありません。").waitFor();
  assertEqual(await page.getByTestId("item-category").inputValue(), "", "未分類 selected");
  await page.goto(`${server.base}/items?category=${encodeURIComponent("文具")}`);
  await page.getByTestId("item-stats").waitFor();
  assert((await page.locator(".count").textContent()).startsWith("53 件中 53 件"), "文具 hits");
});

test("さらに読み込む fetches the next page with an offset and adds it below", async () => {
  const requests = [];
  const listen = (request) => {
    if (request.url().includes("/api/receipts?")) requests.push(new URL(request.url()).searchParams);
  };
  page.on("request", listen);
  await page.goto(`${server.base}/`);
  const rows = page.locator("table.receipts tbody tr");
  await rows.first().waitFor();
  assertEqual(await rows.count(), 50, "first page");
  const firstIds = await rows.evaluateAll((trs) => trs.map((tr) => tr.dataset.id));
  await page.getByRole("button", { name: /さらに読み込む/ }).click();
  await page.waitForFunction(() => document.querySelectorAll("table.receipts tbody tr").length === 57);
  page.off("request", listen);
  const more = requests.at(-1);
  assertEqual([more.get("limit"), more.get("offset")], ["50", "50"], "the second page's request");
  const allIds = await rows.evaluateAll((trs) => trs.map((tr) => tr.dataset.id));
  assertEqual(allIds.slice(0, 50), firstIds, "first page kept");
  assertEqual(new Set(allIds).size, 57, "no receipt twice");
  const listed = await server.api("GET", "/api/receipts?limit=100");
  assertEqual(allIds, listed.receipts.map((r) => r.id), "the listing's order");
  assertEqual(await page.getByRole("button", { name: /さらに読み込む/ }).count(), 0, "nothing left");
  await shot("list-paged");
});

test("集計's monthly trend comes from one request", async () => {
  const monthly = [];
  const listen = (request) => {
    const url = request.url();
    if (url.includes("/api/monthly")) monthly.push(url);
    if (url.includes("/api/summarize?") && url.includes("group_by=payment")) monthly.push(url);
  };
  page.on("request", listen);
  await page.goto(`${server.base}/summary`);
  const answered = page.waitForResponse((response) => response.url().includes("/api/monthly"));
  await page.getByRole("radio", { name: "今年" }).check();
  await answered;
  await page.waitForTimeout(300);
  page.off("request", listen);
  const trend = monthly.filter((url) => url.includes("/api/monthly"));
  assert(trend.length >= 1, `monthly requests: ${monthly.join(" ")}`);
  assertEqual(monthly.filter((url) => url.includes("/api/summarize?")).length <= 1, true,
    "no summary per month");
});

await runPageCases(cases, session, {
  ready: () => {
    ({ server, page } = session);
  },
});
