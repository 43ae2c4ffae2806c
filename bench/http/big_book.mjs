// HTTP benchmark on a big receipt book: builds a book of 100 000 receipts through
// POST /api/import/json (once; the file is cached), then starts norimo-web on a copy of it and
// measures with repeated requests (median and p95 of the whole round trip seen by the client):
// the list of 50 with and without each kind of store filter and amount range, the summaries, the JSON
// export (time to its last byte and the server's peak resident memory), an import of 1000 new
// receipts and one registration.
//
//   node bench/http/big_book.mjs --web build/bin/norimo-web [--receipts 100000] [--runs 20]
//        [--cache build/bench/big-book] [--export-to FILE] [--versions N]
//
// With --versions N (N > 1), every receipt of the measured copy gets a history of N versions:
// the book's own first version of each receipt copied as versions 2 to N (with the sqlite3
// program), so that the receipt_history table holds N rows of full documents per receipt.
//
// The book is built with the database on /dev/shm when it exists (each import commits once per
// receipt, and a disk that syncs every commit makes building take an hour), then copied into
// the cache directory; measurements run on a copy of that file beside it. With --export-to the
// export's bytes are kept (the UI import benchmark reads them). When the server writes an access
// token (`web-token` beside the database), every request carries it.

import { spawn, spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, "..", "..");

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith("--")) throw new Error(`unexpected argument ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  return args;
}

const args = parseArgs(process.argv.slice(2));
const web = path.resolve(args.web ?? path.join(repoRoot, "build/bin/norimo-web"));
const receiptCount = Number(args.receipts ?? 100000);
const runs = Number(args.runs ?? 20);
const cacheDir = path.resolve(args.cache ?? path.join(repoRoot, "build/bench/big-book"));
const BOOK_VERSION = 1; // bump when the generated receipts change
const versions = Number(args.versions ?? 1);

// ---------------------------------------------------------------------------------------------
// The book: 24 chains with 13 branches each (312 stores), ten years of receipts, 1 to 15 items.

function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const CHAINS = [
  "まるやまスーパー", "ドラッグひかり", "セブン-イレブン", "ファミリーマート", "ローソン",
  "業務スーパー", "イオン", "西友", "ライフ", "サミット", "マツモトキヨシ", "ウエルシア",
  "ダイソー", "無印良品", "ユニクロ", "ニトリ", "カインズ", "コーナン", "ヤマダ電機",
  "ビックカメラ", "100%果汁スタンド", "喫茶こもれび", "成城石井", "やよい軒",
];
export const BRANCHES = [
  "桜台店", "駅前店", "本町店", "中央店", "北口店", "南口店", "新宿店", "渋谷店", "池袋店",
  "府中店", "吉祥寺店", "練馬店", "川崎店",
];
const CATEGORIES = ["食費", "日用品", "外食", "衣料", "医療", "家電", "趣味", null];
const ITEM_NAMES = ["牛乳 1L", "食パン", "卵 10個", "ゴミ袋", "洗剤", "緑茶 500ml", "弁当", "Tシャツ",
  "乾電池", "ノート", "バナナ", "豆腐", "コーヒー", "ティッシュ", "歯ブラシ"];
const METHODS = ["現金", "クレジット", "PayPay", "Suica", "QUICPay"];

function dateText(dayNumber) {
  return new Date(Date.UTC(2015, 0, 1) + dayNumber * 86400000).toISOString().slice(0, 10);
}

/** Receipt number n of a book drawn from `seed` (deterministic, consistent, no warnings). */
function makeReceipt(next, n) {
  const chain = Math.floor(next() * CHAINS.length);
  const branch = Math.floor(next() * BRANCHES.length);
  const itemCount = 1 + Math.floor(next() * next() * 15);
  const items = [];
  let total = 0;
  for (let k = 0; k < itemCount; ++k) {
    const price = 50 + Math.floor(next() * 1500);
    const quantity = next() < 0.85 ? 1 : 2;
    const category = CATEGORIES[Math.floor(next() * CATEGORIES.length)];
    items.push({ name: ITEM_NAMES[Math.floor(next() * ITEM_NAMES.length)], price, quantity,
      reducedTax: category === "食費", category });
    total += price * quantity;
  }
  const hour = 8 + Math.floor(next() * 14);
  const minute = Math.floor(next() * 60);
  const receipt = {
    store: { name: `${CHAINS[chain]} ${BRANCHES[branch]}`, address: `東京都 ${branch + 1}-${chain + 1}`,
      phone: null },
    transaction: { date: dateText(Math.floor(next() * 3650)) },
    items,
    total,
    payment: { method: METHODS[Math.floor(next() * METHODS.length)], amount: total },
    taxStyle: "内税",
    note: `#${n}`,
  };
  if (next() < 0.9) {
    receipt.transaction.time = `${String(hour).padStart(2, "0")}:${String(minute).padStart(2, "0")}`;
  }
  return receipt;
}

function* receiptBatches(seed, count, batchSize, firstNumber = 0) {
  const next = random(seed);
  for (let start = 0; start < count; start += batchSize) {
    const batch = [];
    for (let n = start; n < Math.min(count, start + batchSize); ++n) batch.push(makeReceipt(next, firstNumber + n));
    yield batch;
  }
}

// ---------------------------------------------------------------------------------------------
// The server and its requests.

async function startWeb(dbPath) {
  const child = spawn(web, [], {
    env: { ...process.env, NORIMO_DB_PATH: dbPath, NORIMO_WEB_PORT: "0",
      NORIMO_FRONTEND_DIST: path.join(path.dirname(dbPath), "no-ui") },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`norimo-web did not start:\n${log}`)), 20000);
    child.stderr.on("data", (chunk) => {
      log += chunk;
      const found = /serving http:\/\/127\.0\.0\.1:(\d+)\//.exec(log);
      if (found) {
        clearTimeout(timer);
        resolve(Number(found[1]));
      }
    });
    child.on("exit", (code) => reject(new Error(`norimo-web exited (${code}):\n${log}`)));
  });
  const tokenFile = path.join(path.dirname(dbPath), "web-token");
  const headers = {};
  if (existsSync(tokenFile)) headers.Authorization = `Bearer ${readFileSync(tokenFile, "utf8").trim()}`;
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const stop = () =>
    new Promise((resolve) => {
      agent.destroy();
      if (child.exitCode !== null) return resolve();
      child.on("exit", resolve);
      child.kill("SIGTERM");
    });
  return { pid: child.pid, port, headers, agent, stop };
}

/** One request; resolves { status, bytes, body (when asked), ms }. */
function request(server, method, urlPath, { body, keep = false } = {}) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const headers = { ...server.headers };
    if (body !== undefined) {
      headers["Content-Type"] = "application/json";
      headers["Content-Length"] = Buffer.byteLength(body);
    }
    const req = http.request({ host: "127.0.0.1", port: server.port, method, path: urlPath, headers,
      agent: server.agent }, (res) => {
      const chunks = [];
      let bytes = 0;
      res.on("data", (chunk) => {
        bytes += chunk.length;
        if (keep) chunks.push(chunk);
      });
      res.on("end", () => {
        if (!res.complete) return reject(new Error(`${method} ${urlPath}: answer broken off`));
        const ms = Number(process.hrtime.bigint() - started) / 1e6;
        resolve({ status: res.statusCode, bytes, body: keep ? Buffer.concat(chunks) : null, ms });
      });
      res.on("error", reject);
    });
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

async function expectOk(server, method, urlPath, options) {
  const answer = await request(server, method, urlPath, options);
  if (answer.status !== 200) {
    throw new Error(`${method} ${urlPath}: ${answer.status} ${answer.body?.toString().slice(0, 300)}`);
  }
  return answer;
}

function status(pid, field) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith(field));
  return Number(/(\d+)/.exec(line)[1]) / 1024; // MiB
}

function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return { median: percentile(sorted, 50), p95: percentile(sorted, 95), max: sorted.at(-1) };
}

// ---------------------------------------------------------------------------------------------

async function buildBook(bookPath) {
  const buildDir = mkdtempSync(path.join(existsSync("/dev/shm") ? "/dev/shm" : os.tmpdir(), "norimo-book-"));
  const dbPath = path.join(buildDir, "norimo.db");
  const server = await startWeb(dbPath);
  const started = Date.now();
  try {
    let stored = 0;
    for (const batch of receiptBatches(20261215, receiptCount, 1000)) {
      const body = JSON.stringify({ version: "1", exportedAt: "2026-12-15T00:00:00Z", receipts: batch,
        allowWarnings: true });
      const answer = await expectOk(server, "POST", "/api/import/json", { body, keep: true });
      const result = JSON.parse(answer.body);
      if (result.errors > 0) throw new Error(`import errors: ${JSON.stringify(result.results.find((r) => r.status === "error"))}`);
      stored += result.imported + result.warnings;
      process.stderr.write(`\rbuilding the book: ${stored} / ${receiptCount} receipts, ${Math.round((Date.now() - started) / 1000)} s`);
    }
    process.stderr.write("\n");
  } finally {
    await server.stop();
  }
  mkdirSync(path.dirname(bookPath), { recursive: true });
  copyFileSync(dbPath, bookPath);
  rmSync(buildDir, { recursive: true, force: true });
  writeFileSync(`${bookPath}.json`, JSON.stringify({ receipts: receiptCount, version: BOOK_VERSION }));
}

// Median and p95 of the round trip, and the server's CPU time per request (user + system of the
// whole process, which the machine's other load does not inflate).
async function measure(server, label, method, urlPath, options = {}, count = runs) {
  await expectOk(server, method, urlPath, options); // warm-up
  const times = [];
  const cpuBefore = cpuSeconds(server.pid);
  for (let i = 0; i < count; ++i) times.push((await expectOk(server, method, urlPath, options)).ms);
  const cpu = ((cpuSeconds(server.pid) - cpuBefore) * 1000) / count;
  return { label, ...summary(times), runs: count, cpu };
}

function printRows(rows) {
  console.log(`${"measure".padEnd(40)} ${"median".padStart(10)} ${"p95".padStart(10)} ${"max".padStart(10)} ${"CPU/req".padStart(10)}  runs`);
  for (const r of rows) {
    const f = (ms) => `${ms.toFixed(1)} ms`.padStart(10);
    console.log(`${r.label.padEnd(40)} ${f(r.median)} ${f(r.p95)} ${f(r.max)} ${f(r.cpu)}  ${r.runs}`);
  }
}

// Versions 2 to `count` of every receipt, copies of its first one, in one transaction.
function addVersions(dbPath, count) {
  const started = Date.now();
  const statements = ["BEGIN;"];
  for (let v = 2; v <= count; ++v) {
    statements.push(
      "INSERT INTO receipt_history (receipt_id, version, action, origin, at, document, dedup_hash, source_image) " +
        `SELECT receipt_id, ${v}, 'update', 'web', at, document, dedup_hash, source_image FROM receipt_history WHERE version = 1;`);
  }
  statements.push("COMMIT;", "SELECT COUNT(*) FROM receipt_history;");
  const run = spawnSync("sqlite3", [dbPath], { input: statements.join("\n"), encoding: "utf8" });
  if (run.status !== 0) throw new Error(`sqlite3 failed: ${run.stderr}`);
  console.log(`history: ${run.stdout.trim()} versions in the book (${count} per receipt), added in ${Date.now() - started} ms`);
}

async function main() {
  const bookPath = path.join(cacheDir, `book-${receiptCount}.db`);
  const marker = `${bookPath}.json`;
  const cached = existsSync(bookPath) && existsSync(marker) &&
    JSON.parse(readFileSync(marker, "utf8")).version === BOOK_VERSION;
  if (!cached) await buildBook(bookPath);

  const runDir = mkdtempSync(path.join(cacheDir, "run-"));
  const dbPath = path.join(runDir, "norimo.db");
  copyFileSync(bookPath, dbPath);
  if (versions > 1) addVersions(dbPath, versions);
  const server = await startWeb(dbPath);
  try {
    console.log(`norimo-web on ${receiptCount} receipts (${cached ? "cached book" : "book just built"}), ` +
      `${os.cpus().length} cores, load average ${loadAverage()} at start`);

    // The export first, on a fresh process, so that its peak memory is the process's.
    const baseline = status(server.pid, "VmHWM");
    const exportTimes = [];
    const exportCpuBefore = cpuSeconds(server.pid);
    let exportBytes = 0;
    const exportRuns = Math.max(1, Math.min(3, runs));
    for (let i = 0; i < exportRuns; ++i) {
      const keep = i === 0 && args["export-to"] !== undefined;
      const answer = await expectOk(server, "GET", "/api/export/json", { keep });
      exportTimes.push(answer.ms);
      exportBytes = answer.bytes;
      if (keep) writeFileSync(args["export-to"], answer.body);
    }
    const exportPeak = status(server.pid, "VmHWM");
    const exportCpu = ((cpuSeconds(server.pid) - exportCpuBefore) * 1000) / exportRuns;
    const exported = summary(exportTimes);

    const rows = [];
    const list = "/api/receipts?limit=50";
    const q = (text) => encodeURIComponent(text);
    rows.push(await measure(server, "list 50, no filter", "GET", list));
    rows.push(await measure(server, "list 50, chain name (まるやまスーパー)", "GET", `${list}&store=${q("まるやまスーパー")}`));
    rows.push(await measure(server, "list 50, branch name (桜台店)", "GET", `${list}&store=${q("桜台店")}`));
    rows.push(await measure(server, "list 50, name with % (100%)", "GET", `${list}&store=${q("100%")}`));
    rows.push(await measure(server, "list 50, name matching nothing", "GET", `${list}&store=${q("存在しない店")}`));
    // The amount range alone and with the other filters, from wide to matching nothing.
    const ranges = [
      ["amount >= 10000", "min_total=10000"],
      ["amount <= 300 (rare)", "max_total=300"],
      ["amount 1000..1200", "min_total=1000&max_total=1200"],
      ["amount 100000..200000 (nothing)", "min_total=100000&max_total=200000"],
      ["2024 + amount 3000..5000", "date_from=2024-01-01&date_to=2024-12-31&min_total=3000&max_total=5000"],
      ["chain + amount 3000..5000", `store=${q("まるやまスーパー")}&min_total=3000&max_total=5000`],
      ["branch + 2024 + amount <= 300", `store=${q("桜台店")}&date_from=2024-01-01&date_to=2024-12-31&max_total=300`],
      ["payment + amount >= 10000", `payment=${q("PayPay")}&min_total=10000`],
    ];
    for (const [label, query] of ranges) {
      rows.push(await measure(server, `list 50, ${label}`, "GET", `${list}&${query}`));
    }
    for (const groupBy of ["store", "payment", "category", "tax_rate"]) {
      rows.push(await measure(server, `summary by ${groupBy}`, "GET", `/api/summarize?group_by=${groupBy}`));
    }

    // An import of 1000 receipts the book does not have, then the same again (all duplicates).
    const [fresh] = receiptBatches(4242, 1000, 1000, 10_000_000);
    const importBody = JSON.stringify({ version: "1", exportedAt: "2026-12-15T00:00:00Z", receipts: fresh });
    const firstImport = await expectOk(server, "POST", "/api/import/json", { body: importBody, keep: true });
    const againImport = await expectOk(server, "POST", "/api/import/json", { body: importBody, keep: true });
    const counts = (answer) => {
      const r = JSON.parse(answer.body);
      return `${r.imported} stored, ${r.duplicates} duplicates, ${r.warnings} warnings, ${r.errors} errors`;
    };

    // One registration of a receipt the book does not have, a few times (each a new receipt).
    const registrations = [];
    const [extra] = receiptBatches(777, Math.max(3, Math.min(10, runs)), 100, 20_000_000);
    for (const receipt of extra) {
      const answer = await expectOk(server, "POST", "/api/receipts", {
        body: JSON.stringify({ receipts: [receipt], allowWarnings: true }), keep: true });
      registrations.push(answer.ms);
    }

    printRows(rows);
    console.log(`export of all receipts (${(exportBytes / 1048576).toFixed(1)} MiB): median ` +
      `${exported.median.toFixed(0)} ms, max ${exported.max.toFixed(0)} ms of ${exportRuns}, ` +
      `server CPU ${exportCpu.toFixed(0)} ms each`);
    console.log(`server peak resident memory (VmHWM): ${baseline.toFixed(1)} MiB before the export, ` +
      `${exportPeak.toFixed(1)} MiB after it`);
    console.log(`import of 1000 new receipts: ${firstImport.ms.toFixed(0)} ms (${counts(firstImport)})`);
    console.log(`the same 1000 again: ${againImport.ms.toFixed(0)} ms (${counts(againImport)})`);
    const reg = summary(registrations);
    console.log(`registration of one receipt: median ${reg.median.toFixed(1)} ms, max ${reg.max.toFixed(1)} ms ` +
      `(${registrations.length} receipts)`);
    console.log(`server CPU time in all: ${cpuSeconds(server.pid).toFixed(1)} s; load average ${loadAverage()} at the end`);
  } finally {
    await server.stop();
    rmSync(runDir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
