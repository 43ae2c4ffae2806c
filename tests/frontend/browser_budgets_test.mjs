// Browser tests of the monthly budgets: 予算 sets a budget with last month's spending as a hint,
// 集計's bar for the month moves from green to amber to red as receipts are registered, and the
// receipt list's header shows the month's spending against its budget.
//
//   node browser_budgets_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import { mkdirSync } from "node:fs";
import path from "node:path";
import { assert, assertEqual, caseList, parseArgs, runCases, startBrowser, startServer, todayInTokyo } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2));
const out = path.resolve(args.out ?? "screenshots");
mkdirSync(out, { recursive: true });

const { cases, test } = caseList();

const TODAY = todayInTokyo();
const MONTH = TODAY.slice(0, 7);
const [YEAR, MON] = MONTH.split("-").map(Number);
const LAST_MONTH = `${MON === 1 ? YEAR - 1 : YEAR}-${String(MON === 1 ? 12 : MON - 1).padStart(2, "0")}`;

let serial = 0;
function receipt(date, price, category = "食費") {
  serial += 1;
  return {
    store: { name: `まるやまスーパー ${serial}号店` },
    transaction: { date, time: "12:00" },
    items: [{ name: "お弁当", price, quantity: 1, reducedTax: true, category }],
    total: price,
    payment: { method: "現金", amount: price },
  };
}

let server;
let browser;
let page;
const pageErrors = [];

async function shot(name) {
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
}

async function register(...receipts) {
  const answer = await server.api("POST", "/api/receipts", { receipts });
  assertEqual(answer.results.map((r) => r.status), receipts.map(() => "ok"), "registration");
}

// The 食費 bar of 集計 for this month: its level and its figures.
async function foodBar() {
  await page.goto(`${server.base}/summary`);
  const bar = page.getByTestId("budget-bar-食費");
  await bar.waitFor();
  return { level: await bar.getAttribute("data-level"), text: await bar.textContent() };
}

test("set-up: one receipt this month and one last month", async () => {
  await register(receipt(TODAY, 1000), receipt(`${LAST_MONTH}-15`, 3000), receipt(`${LAST_MONTH}-16`, 700, "日用品"));
});

test("予算 shows last month's spending as a hint and saves the month's budgets", async () => {
  await page.goto(`${server.base}/budgets`);
  assertEqual(await page.getByLabel("開始月").inputValue(), MONTH, "this month by default");
  const food = page.getByLabel("食費", { exact: true });
  await food.waitFor();
  await page.getByText(`先月（${LAST_MONTH}）の支出 ¥3,000`).waitFor();
  await page.getByText(`先月（${LAST_MONTH}）の支出 ¥3,700`).waitFor();  // the whole month
  await food.fill("-5");
  await page.getByText("0 以上の整数（円）で入力してください").waitFor();
  assert(await page.getByRole("button", { name: "予算を保存" }).isDisabled(), "nothing to save while wrong");
  await food.fill("１０,０００");
  await page.getByLabel("月全体", { exact: true }).fill("50000");
  await page.getByRole("button", { name: "予算を保存" }).click();
  await page.getByText(`${MONTH} からの予算を保存しました。`).waitFor();
  const stored = await server.api("GET", "/api/budgets");
  assertEqual(stored.budgets, [
    { category: null, amount: 50000, fromMonth: MONTH },
    { category: "食費", amount: 10000, fromMonth: MONTH },
  ], "stored budgets");
  await shot("budgets");
});

test("集計's bar moves from green to amber to red as receipts are registered", async () => {
  let bar = await foodBar();
  assertEqual(bar.level, "ok", "10 % used");
  assert(bar.text.includes("¥1,000 / ¥10,000（10%）"), bar.text);
  await register(receipt(TODAY, 7500));
  bar = await foodBar();
  assertEqual(bar.level, "near", "85 % used");
  assert(bar.text.includes("¥8,500 / ¥10,000（85%）"), bar.text);
  assert(bar.text.includes("残り ¥1,500"), bar.text);
  await shot("summary-near");
  await register(receipt(TODAY, 2000));
  bar = await foodBar();
  assertEqual(bar.level, "over", "over the budget");
  assert(bar.text.includes("¥500 超過"), bar.text);
  assert(bar.text.includes("予算を超えています"), bar.text);
  // The bar's figure is 集計's own for the category.
  const status = await server.api("GET", `/api/budgets/status?month=${MONTH}`);
  assertEqual(status.categories[0].spent, 10500, "the status");
  await shot("summary-over");
});

test("the list's header shows the month's spending against its budget", async () => {
  await page.goto(`${server.base}/`);
  const header = page.getByTestId("month-budget");
  await header.waitFor();
  const text = await header.textContent();
  assert(text.includes(`${MON}月の支出 ¥10,500 / 予算 ¥50,000`), text);
  assert(text.includes("残り ¥39,500"), text);
  assertEqual(await header.getAttribute("data-level"), "ok", "level");
});

test("no script error occurred", async () => {
  assertEqual(pageErrors, [], "page errors");
});

await runCases(cases, {
  setUp: async () => {
    server = await startServer({ web: args.web, dist: args.dist });
    browser = await startBrowser();
    page = await browser.context.newPage();
    page.setDefaultTimeout(10000);
    page.on("pageerror", (error) => pageErrors.push(String(error)));
  },
  tearDown: async () => {
    await browser?.close().catch(() => {});
    await server?.stop().catch(() => {});
  },
  onFailure: (number) => shot(`failed-${number}`),
  lastLines: [`screenshots: ${out}`],
});
