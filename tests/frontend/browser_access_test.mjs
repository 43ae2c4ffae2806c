// Browser tests of the access token: headless Chromium against a real norimo-web. A browser
// without the access cookie sees the page that tells the user which address to open; opening
// the announced address gives it the cookie and lands on the page without the token.
//
//   node browser_access_test.mjs --web build/bin/norimo-web --dist frontend/dist --out <dir>

import { mkdirSync } from "node:fs";
import path from "node:path";
import { assert, assertEqual, caseList, parseArgs, runCases, startBrowser, startServer } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2));
const out = path.resolve(args.out ?? "screenshots");
mkdirSync(out, { recursive: true });

const { cases, test } = caseList();

const DENIED_HEADING = "norimo を開くにはアクセス用のアドレスが必要です";

let server;
let browser;
let page;

const accessCookies = async () =>
  (await browser.context.cookies(server.base)).filter((c) => c.name === `norimo_token_${new URL(server.base).port}`);

// The status of an API call made by the page itself, with whatever cookie the browser holds.
const pageApiStatus = () => page.evaluate(async () => (await fetch("/api/stores")).status);

test("without the cookie the page says which address to open and shows no screen", async () => {
  await browser.context.clearCookies();
  await page.goto(`${server.base}/summary`);
  await page.getByRole("heading", { name: DENIED_HEADING }).waitFor();
  const text = await page.locator("main").innerText();
  assert(text.includes("?token="), `the page names the address with the token: ${text}`);
  // A household starts the installed app, not a developer's command.
  assert(text.includes("「norimo レシート帳」") && text.includes("norimo-web"), `the page names the app and the program: ${text}`);
  assert(!text.includes("make"), `no developer's command: ${text}`);
  assertEqual(await page.locator("nav.nav").count(), 0, "navigation shown");
  assertEqual(await pageApiStatus(), 401, "API status without the cookie");
  await page.screenshot({ path: path.join(out, "access-denied.png"), fullPage: true });
});

test("a wrong token gives no cookie and the same page", async () => {
  await browser.context.clearCookies();
  await page.goto(`${server.base}/?token=${"A".repeat(43)}`);
  await page.getByRole("heading", { name: DENIED_HEADING }).waitFor();
  assertEqual(new URL(page.url()).search, "", "query after the redirect");
  assertEqual(await accessCookies(), [], "cookies");
});

test("the announced address sets an HttpOnly, SameSite=Strict cookie and drops the token", async () => {
  await browser.context.clearCookies();
  await page.goto(`${server.base}/summary?token=${server.token}`);
  await page.getByRole("heading", { name: "集計" }).first().waitFor();
  assertEqual(page.url(), `${server.base}/summary`, "address after opening");
  const cookies = await accessCookies();
  assertEqual(
    cookies.map((c) => ({ value: c.value, path: c.path, httpOnly: c.httpOnly, sameSite: c.sameSite })),
    [{ value: server.token, path: "/", httpOnly: true, sameSite: "Strict" }],
    "access cookie",
  );
  assertEqual(await page.evaluate(() => document.cookie), "", "cookies visible to the page's scripts");
  assertEqual(await pageApiStatus(), 200, "API status with the cookie");

  // The cookie carries the rest of the session: a new tab opens straight onto the book.
  const other = await browser.context.newPage();
  await other.goto(`${server.base}/stores`);
  await other.getByRole("heading", { name: "店舗マスタ" }).first().waitFor();
  assertEqual(await other.getByRole("heading", { name: DENIED_HEADING }).count(), 0, "denied page");
  await other.close();
});

await runCases(cases, {
  setUp: async () => {
    server = await startServer({ web: args.web, dist: args.dist });
    browser = await startBrowser();
    page = await browser.context.newPage();
    page.setDefaultTimeout(10000);
  },
  tearDown: async () => {
    await browser?.close().catch(() => {});
    await server?.stop().catch(() => {});
  },
  onFailure: (number) => page.screenshot({ path: path.join(out, `access-failed-${number}.png`) }),
});
