// UI import benchmark: the JSON export of the big book (bench/http/big_book.mjs --export-to FILE)
// imported into an empty book through the データ管理 screen in headless Chromium. Reports the time
// from the click on 読み込む to the completion message, and how responsive the page stayed: the
// longest main-thread task seen meanwhile (PerformanceObserver "longtask") and the longest gap
// between two animation frames.
//
//   node bench/frontend/ui_import_bench.mjs --web build/bin/norimo-web --dist frontend/dist
//        --file build/bench/big-book/export-100000.json
//
// The empty book lives on /dev/shm when it exists (one commit per stored receipt: on a disk that
// syncs every commit the figure would be the disk's), like the build of the big book.

import { existsSync, readFileSync, statSync } from "node:fs";

if (existsSync("/dev/shm")) process.env.TMPDIR = "/dev/shm";
const { parseArgs, startBrowser, startServer } = await import("../../tests/frontend/harness.mjs");

const args = parseArgs(process.argv.slice(2));
if (!args.file || !existsSync(args.file)) throw new Error("--file: an export file is needed");

const server = await startServer({ web: args.web, dist: args.dist });
const browser = await startBrowser({ downloads: false });
try {
  const page = await browser.context.newPage();
  page.setDefaultTimeout(3600 * 1000);
  await page.goto(`${server.base}/data`);
  await page.getByRole("heading", { name: "JSON の読み込み" }).waitFor();
  await page.evaluate(() => {
    window.stalls = { longestTask: 0, longestFrameGap: 0 };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        window.stalls.longestTask = Math.max(window.stalls.longestTask, entry.duration);
      }
    }).observe({ type: "longtask", buffered: false });
    let last = performance.now();
    const frame = (now) => {
      window.stalls.longestFrameGap = Math.max(window.stalls.longestFrameGap, now - last);
      last = now;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  await page.getByTestId("import-json-file").setInputFiles(args.file);
  const started = Date.now();
  await page.getByRole("button", { name: "読み込む" }).click();
  const done = page.getByText("読み込みが終わりました。");
  await done.waitFor();
  const seconds = (Date.now() - started) / 1000;
  const message = await done.textContent();
  const stalls = await page.evaluate(() => window.stalls);
  const stored = (await server.api("GET", "/api/receipts?limit=0")).totalCount;
  console.log(`file ${(statSync(args.file).size / 1048576).toFixed(1)} MiB; ${message.trim()}`);
  console.log(`UI import into an empty book: ${seconds.toFixed(1)} s, ${stored} receipts stored`);
  console.log(`page: longest main-thread task ${stalls.longestTask.toFixed(0)} ms, longest gap between frames ` +
    `${stalls.longestFrameGap.toFixed(0)} ms; load average ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
} finally {
  await browser.close();
  await server.stop();
}
