// Web UI benchmark: how fast the list of 50 receipts renders after navigation in headless
// Chromium, and how large the JavaScript bundle is gzipped.
//
//   node bench/frontend/render_bench.mjs --web build/bin/norimo-web --dist frontend/dist [--runs 15]
//
// Three timings, each the median (and worst) of --runs:
//  - in-app: from the click on "レシート一覧" (coming from another screen) until the 50th row is
//    in the document, with the share spent waiting for the API's answer;
//  - warm: the same click when coming back from a receipt opened from the list;
//  - page load: from the start of a fresh navigation to "/" until the 50th row is in the document
//    (HTML, scripts, the API call and rendering).

import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { parseArgs, startBrowser, startServer, todayInTokyo } from "../../tests/frontend/harness.mjs";

const args = parseArgs(process.argv.slice(2));
const runs = Number(args.runs ?? 15);

function bundleSizes(dist) {
  const assets = path.join(dist, "assets");
  const files = readdirSync(assets).filter((f) => f.endsWith(".js"));
  const sizes = files.map((f) => {
    const bytes = readFileSync(path.join(assets, f));
    return { file: f, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
  });
  return sizes;
}

function receipts(count) {
  const day = todayInTokyo();
  return Array.from({ length: count }, (_, i) => ({
    store: { name: `ベンチ商店 ${i % 7}`, address: null, phone: null, registrationNumber: null },
    transaction: { date: day, time: `${String(8 + (i % 12)).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}` },
    items: [
      { name: "品目A", price: 100 + i, quantity: 1, reducedTax: true, category: "食費" },
      { name: "品目B", price: 200, quantity: 2, reducedTax: false, category: "日用品" },
    ],
    total: 500 + i,
    payment: { method: "現金", amount: 500 + i },
  }));
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const server = await startServer({ web: args.web, dist: args.dist });
const browser = await startBrowser({ downloads: false });
try {
  const all = receipts(60);
  for (let i = 0; i < all.length; i += 50) {
    await server.api("POST", "/api/receipts", { receipts: all.slice(i, i + 50) });
  }
  const page = await browser.context.newPage();

  // Clicks the menu link to the list and resolves when the 50th row is in the document.
  const clickToList = () =>
    page.evaluate(
      () =>
        new Promise((resolve) => {
          const link = [...document.querySelectorAll("nav a")].find((a) => a.textContent === "レシート一覧");
          const start = performance.now();
          const done = () => document.querySelectorAll("table.receipts tbody tr").length >= 50;
          const finish = () => {
            const end = performance.now();
            const api = performance
              .getEntriesByType("resource")
              .filter((e) => e.name.includes("/api/receipts") && e.startTime >= start);
            const apiEnd = api.length > 0 ? api[api.length - 1].responseEnd - start : 0;
            resolve({ total: end - start, apiEnd, afterApi: end - start - apiEnd });
          };
          const observer = new MutationObserver(() => {
            if (done()) {
              observer.disconnect();
              finish();
            }
          });
          observer.observe(document.body, { childList: true, subtree: true });
          link.click();
        }),
    );

  // Cold: the page was just loaded on another screen, so the list waits for the API.
  const inApp = [];
  for (let run = 0; run < runs; run++) {
    await page.goto(`${server.base}/data`);
    await page.locator("main h1").waitFor();
    inApp.push(await clickToList());
  }
  // Warm: back to the list after opening a receipt from it; the list shows its last rows at once
  // and refreshes them from the API behind.
  const warm = [];
  for (let run = 0; run < runs; run++) {
    await page.locator("table.receipts tbody tr").nth(run % 50).click();
    await page.locator(".editor").waitFor();
    warm.push(await clickToList());
    await page.waitForLoadState("networkidle");
  }

  // Fresh page loads: an observer installed before any page script marks the moment the 50th row
  // exists, in milliseconds since the navigation started.
  await page.addInitScript(() => {
    const observer = new MutationObserver(() => {
      if (document.querySelectorAll("table.receipts tbody tr").length >= 50) {
        window.__listReady = performance.now();
        observer.disconnect();
      }
    });
    observer.observe(document, { childList: true, subtree: true });
  });
  const loadToRows = [];
  const apiDone = [];
  for (let run = 0; run < runs; run++) {
    await page.goto("about:blank");
    await page.goto(`${server.base}/`);
    await page.waitForFunction(() => typeof window.__listReady === "number");
    const timing = await page.evaluate(() => {
      const api = performance.getEntriesByType("resource").filter((e) => e.name.includes("/api/receipts"));
      return { ready: window.__listReady, api: api.length > 0 ? api[api.length - 1].responseEnd : 0 };
    });
    loadToRows.push(timing.ready);
    apiDone.push(timing.api);
  }

  const sizes = bundleSizes(args.dist);
  const warmTotals = warm.map((r) => r.total);
  const fmt = (n) => `${n.toFixed(1)} ms`;
  const totals = inApp.map((r) => r.total);
  console.log(
    `list of 50 after in-app navigation: median ${fmt(median(totals))}, worst ${fmt(Math.max(...totals))} (${runs} runs; ` +
      `API answer complete at median ${fmt(median(inApp.map((r) => r.apiEnd)))}, rendering after it median ${fmt(median(inApp.map((r) => r.afterApi)))})`,
  );
  console.log(
    `list of 50 when coming back from a receipt: median ${fmt(median(warmTotals))}, worst ${fmt(Math.max(...warmTotals))} (${runs} runs)`,
  );
  console.log(
    `list of 50 after a fresh page load:  median ${fmt(median(loadToRows))}, worst ${fmt(Math.max(...loadToRows))} (${runs} runs; API answer complete at median ${fmt(median(apiDone))})`,
  );
  for (const s of sizes) console.log(`bundle ${s.file}: ${(s.raw / 1024).toFixed(1)} KiB, gzipped ${(s.gzip / 1024).toFixed(1)} KiB`);
  const total = sizes.reduce((sum, s) => sum + s.gzip, 0);
  console.log(`bundle JavaScript gzipped, all chunks: ${(total / 1024).toFixed(1)} KiB`);
} finally {
  await browser.close();
  await server.stop();
}
