// Shared set-up for the browser tests and the render benchmark: a norimo-web on a free loopback
// port with a database in a fresh temporary directory, and headless Chromium driven by
// playwright-core (installed with the web UI's npm packages).
//
// norimo-web answers its API only with its access token. The harness takes the token from the
// address the program announces; the node-side `api` helper sends it as a Bearer header, and
// every browser from startBrowser gets the cookie of every server from startServer (whichever
// starts first), as if the user had opened the announced address.

import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "..", "..");
const requireFromFrontend = createRequire(path.join(repoRoot, "frontend", "package.json"));
const { chromium } = requireFromFrontend("playwright-core");

export const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** Reads --name value pairs from the command line. */
export function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith("--")) throw new Error(`unexpected argument ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  return args;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Running servers ({ port, token }) and open browser contexts, so that each context holds the
// access cookie of each server.
const runningServers = new Set();
const openContexts = new Set();

function accessCookie({ port, token }) {
  return {
    name: `norimo_token_${port}`,
    value: token,
    domain: "127.0.0.1",
    path: "/",
    httpOnly: true,
    sameSite: "Strict",
  };
}

/**
 * Starts norimo-web on a temporary database. Returns { base, dbPath, token, api, stop }. `api`
 * calls the HTTP API from node (same Host, no Origin, the access token), for set-up and checks
 * beside the browser.
 */
export async function startServer({ web, dist }) {
  if (!web || !existsSync(web)) throw new Error(`norimo-web not found at ${web}`);
  if (!dist || !existsSync(path.join(dist, "index.html"))) {
    throw new Error(`web UI bundle missing at ${dist}: run 'make frontend' (npm run build in frontend/)`);
  }
  const dir = mkdtempSync(path.join(os.tmpdir(), "norimo-ui-"));
  const dbPath = path.join(dir, "norimo.db");
  const port = await freePort();
  const child = spawn(web, [], {
    env: {
      ...process.env,
      NORIMO_DB_PATH: dbPath,
      NORIMO_WEB_PORT: String(port),
      NORIMO_FRONTEND_DIST: dist,
      NORIMO_LOG_LEVEL: "WARNING",
    },
    stdio: ["ignore", "inherit", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const base = `http://127.0.0.1:${port}`;
  const announced = new RegExp(`serving ${base.replaceAll(".", "\\.")}/\\?token=([A-Za-z0-9_-]+)`);
  const deadline = Date.now() + 15000;
  let token;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`norimo-web exited early (${child.exitCode}): ${stderr}`);
    token ??= announced.exec(stderr)?.[1];
    try {
      if (token) {
        const response = await fetch(`${base}/api/stores`, { headers: { Authorization: `Bearer ${token}` } });
        if (response.ok) break;
      }
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      child.kill("SIGTERM");
      throw new Error(`norimo-web did not answer within 15 s: ${stderr}`);
    }
    await sleep(100);
  }
  const api = async (method, route, body) => {
    const init = { method, headers: { Authorization: `Bearer ${token}` } };
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    const response = await fetch(`${base}${route}`, init);
    const text = await response.text();
    if (!response.ok) throw new Error(`${method} ${route}: HTTP ${response.status} ${text}`);
    return JSON.parse(text);
  };
  const entry = { port, token };
  runningServers.add(entry);
  for (const context of openContexts) await context.addCookies([accessCookie(entry)]);
  const stop = async () => {
    runningServers.delete(entry);
    if (child.exitCode === null) {
      child.kill("SIGTERM");
      const exited = new Promise((r) => child.once("exit", r));
      await Promise.race([exited, sleep(5000)]);
      if (child.exitCode === null) child.kill("SIGKILL");
    }
    rmSync(dir, { recursive: true, force: true });
  };
  return { base, dbPath, dir, token, api, stop, stderr: () => stderr };
}

/** Headless Chromium with a fresh profile; returns { context, close }. */
export async function startBrowser({ downloads = true } = {}) {
  const profile = mkdtempSync(path.join(os.tmpdir(), "norimo-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.NORIMO_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1280, height: 800 },
    acceptDownloads: downloads,
    locale: "ja-JP",
    timezoneId: "Asia/Tokyo",
  });
  openContexts.add(context);
  await context.addCookies([...runningServers].map(accessCookie));
  const close = async () => {
    openContexts.delete(context);
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

/** Today's date in the browser's time zone (Asia/Tokyo), as the page computes it. */
export function todayInTokyo() {
  return new Intl.DateTimeFormat("sv-SE", { timeZone: "Asia/Tokyo" }).format(new Date());
}

/** Throws `message` unless `condition` holds. */
export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

/** Throws unless both values have the same JSON text, naming what was expected and what came. */
export function assertEqual(actual, expected, message) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${message}: expected ${e}, got ${a}`);
}

/** An ordered list of named test cases: `test(name, body)` adds one to `cases`. */
export function caseList() {
  const cases = [];
  return { cases, test: (name, body) => cases.push({ name, body }) };
}

/**
 * Runs `setUp`, then every case in order, then `tearDown` whatever happened. Prints a line per
 * case (a failure with the start of its stack, after which `onFailure(number)` may save a
 * screenshot), then `lastLines`, then the closing "N passed, N failed" line; exits 1 unless every
 * case passed.
 */
export async function runCases(cases, { setUp, tearDown, onFailure = async () => {}, lastLines = [] }) {
  let passed = 0;
  let failed = 0;
  try {
    await setUp();
    for (const { name, body } of cases) {
      try {
        await body();
        passed++;
        console.log(`ok   ${name}`);
      } catch (error) {
        failed++;
        console.log(`FAIL ${name}\n     ${String(error?.stack ?? error).split("\n").slice(0, 4).join("\n     ")}`);
        await onFailure(passed + failed).catch(() => {});
      }
    }
  } catch (error) {
    failed++;
    console.log(`FAIL set-up: ${error?.stack ?? error}`);
  } finally {
    await tearDown().catch(() => {});
  }
  for (const line of lastLines) console.log(line);
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && passed === cases.length ? 0 : 1);
}

/**
 * One norimo-web and one browser page for the tests of a screen: `open` starts the server from
 * --web and --dist, a browser and a page (`timeout` per step); `close` stops them. The page's
 * script errors are kept in `pageErrors`; `shot(name)` saves a full-page screenshot under --out
 * (default "screenshots", created here).
 */
export function pageSession(args, { timeout = 10000 } = {}) {
  const out = path.resolve(args.out ?? "screenshots");
  mkdirSync(out, { recursive: true });
  const session = {
    out,
    server: null,
    browser: null,
    page: null,
    pageErrors: [],
    async open() {
      session.server = await startServer({ web: args.web, dist: args.dist });
      session.browser = await startBrowser();
      session.page = await session.browser.context.newPage();
      session.page.setDefaultTimeout(timeout);
      session.page.on("pageerror", (error) => session.pageErrors.push(String(error)));
    },
    async close() {
      await session.browser?.close().catch(() => {});
      await session.server?.stop().catch(() => {});
    },
    shot: (name) => session.page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true }),
    // Another page of the session's browser at 1280×900, for tests that use several; its script
    // errors are kept with the others.
    async newPage() {
      const page = await session.browser.context.newPage();
      await page.setViewportSize({ width: 1280, height: 900 });
      page.on("pageerror", (error) => session.pageErrors.push(String(error)));
      return page;
    },
  };
  return session;
}

/**
 * runCases over a pageSession: opens it (then `ready`), adds the last case "no script error
 * occurred", saves a screenshot of each failure, and closes the session whatever happened.
 */
export async function runPageCases(cases, session, { ready = () => {} } = {}) {
  cases.push({
    name: "no script error occurred",
    body: async () => assertEqual(session.pageErrors, [], "page errors"),
  });
  await runCases(cases, {
    setUp: async () => {
      await session.open();
      await ready();
    },
    tearDown: () => session.close(),
    onFailure: (number) => session.shot(`failed-${number}`),
    lastLines: [`screenshots: ${session.out}`],
  });
}
