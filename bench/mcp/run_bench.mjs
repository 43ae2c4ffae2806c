// norimo-mcp benchmark, speaking raw JSON-RPC over pipes (no SDK in the way), with the
// reference server @modelcontextprotocol/server-everything measured side by side in the same run.
//
//   node run_bench.mjs <norimo-mcp> <mcp_bench_helper> [receipts=10000]
//
// Reports: cold start (spawn to the tools/list answer, median of 20; for norimo also in the
// stateless era of 2026-07-28, a tools/list naming its version with no handshake before), 1000 sequential calls on
// one connection (get_receipt on a book of <receipts> receipts for norimo, echo for the
// reference: median and p99), peak memory (VmHWM) of the server process, and one
// register_receipts call of 50 receipts against 50 plain SQLite transactions writing the same
// rows (median of 5). Beside wall-clock times it reports the CPU time the server process used
// (from /proc/<pid>/schedstat), which does not grow with the machine's load. Work files go to a temporary directory ($NORIMO_BENCH_DIR or the system's).
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';

const [mcpPath, helperPath, receiptsArg] = process.argv.slice(2);
if (!mcpPath || !helperPath) {
  console.error('usage: node run_bench.mjs <norimo-mcp> <mcp_bench_helper> [receipts]');
  process.exit(2);
}
const RECEIPTS = Number(receiptsArg ?? 10000);
const COLD_RUNS = 20;
const CALLS = 1000;
const WARMUP_CALLS = 50;
const BATCH = 50;
const BATCH_RUNS = 5;

const require = createRequire(import.meta.url);
const everythingPath = join(
  require.resolve('@modelcontextprotocol/server-everything/package.json'), '..', 'dist', 'index.js');
const everythingVersion = require('@modelcontextprotocol/server-everything/package.json').version;

const work = mkdtempSync(join(process.env.NORIMO_BENCH_DIR ?? tmpdir(), 'norimo-mcp-bench-'));

// One server process and a line-based JSON-RPC client on its pipes.
class Connection {
  constructor(command, args, env) {
    this.child = spawn(command, args, { env: { PATH: process.env.PATH, ...env }, stdio: ['pipe', 'pipe', 'ignore'] });
    this.nextId = 1;
    this.pending = new Map();
    this.buffer = '';
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => {
      this.buffer += chunk;
      let newline;
      while ((newline = this.buffer.indexOf('\n')) >= 0) {
        const line = this.buffer.slice(0, newline);
        this.buffer = this.buffer.slice(newline + 1);
        if (!line.trim()) continue;
        const message = JSON.parse(line);
        const resolve = this.pending.get(message.id);
        if (resolve) {
          this.pending.delete(message.id);
          resolve(message);
        }
      }
    });
    this.exited = new Promise((resolve) => this.child.once('exit', resolve));
  }

  request(method, params) {
    const id = this.nextId++;
    const answered = new Promise((resolve) => this.pending.set(id, resolve));
    this.child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
    return answered;
  }

  notify(method) {
    this.child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method }) + '\n');
  }

  async handshake() {
    const init = await this.request('initialize', {
      protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'bench', version: '1' },
    });
    if (init.error) throw new Error(JSON.stringify(init.error));
    this.notify('notifications/initialized');
    const list = await this.request('tools/list', {});
    if (list.error) throw new Error(JSON.stringify(list.error));
    return list.result.tools;
  }

  // The stateless era: the first request is the listing itself, with its protocol metadata.
  async statelessListing() {
    const list = await this.request('tools/list', {
      _meta: {
        'io.modelcontextprotocol/protocolVersion': '2026-07-28',
        'io.modelcontextprotocol/clientCapabilities': {},
        'io.modelcontextprotocol/clientInfo': { name: 'bench', version: '1' },
      },
    });
    if (list.error || list.result.resultType !== 'complete') throw new Error(JSON.stringify(list));
    return list.result.tools;
  }

  async call(name, args) {
    const reply = await this.request('tools/call', { name, arguments: args });
    if (reply.error || reply.result.isError) throw new Error(JSON.stringify(reply));
    return reply.result;
  }

  // Time the process has spent on a CPU so far: what it costs, whatever the machine's load.
  cpuMs() {
    const [onCpuNs] = readFileSync(`/proc/${this.child.pid}/schedstat`, 'utf8').split(' ');
    return Number(onCpuNs) / 1e6;
  }

  peakMemoryKiB() {
    const status = readFileSync(`/proc/${this.child.pid}/status`, 'utf8');
    return Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]);
  }

  async close() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGTERM'), 5000);
    await this.exited;
    clearTimeout(timer);
  }
}

const servers = {
  norimo: {
    start: (db) => new Connection(mcpPath, [], { NORIMO_DB_PATH: db, HOME: work }),
  },
  everything: {
    start: () => new Connection(process.execPath, [everythingPath, 'stdio'], { HOME: work }),
  },
};

const median = (values) => quantile(values, 0.5);
function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  const rank = Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1));
  return sorted[rank];
}
const ms = (nanoseconds) => Number(nanoseconds) / 1e6;

async function coldStart(server, db, stateless = false) {
  const times = [];
  const cpu = [];
  for (let run = 0; run < COLD_RUNS; ++run) {
    const started = process.hrtime.bigint();
    const connection = server.start(db);
    await (stateless ? connection.statelessListing() : connection.handshake());
    times.push(ms(process.hrtime.bigint() - started));
    cpu.push(connection.cpuMs());
    await connection.close();
  }
  return { median: median(times), cpu: median(cpu) };
}

async function sequentialCalls(connection, name, argsFor) {
  for (let i = 0; i < WARMUP_CALLS; ++i) await connection.call(name, argsFor(i));
  const times = [];
  const cpuBefore = connection.cpuMs();
  for (let i = 0; i < CALLS; ++i) {
    const started = process.hrtime.bigint();
    await connection.call(name, argsFor(i));
    times.push(ms(process.hrtime.bigint() - started));
  }
  const cpuPerCall = (connection.cpuMs() - cpuBefore) / CALLS;
  return { median: median(times), p99: quantile(times, 0.99), cpu: cpuPerCall };
}

async function main() {
  console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(' ')} at the start`);
  console.log(`norimo-mcp benchmark: ${cpus().length} cores, ${cpus()[0]?.model ?? 'cpu'}, node ${process.version}, work dir ${work}`);
  const bookDb = join(work, 'book.db');
  const written = execFileSync(helperPath, ['book', bookDb, String(RECEIPTS)]).toString().trim();
  const batchFile = join(work, 'batch.json');
  execFileSync(helperPath, ['batch', batchFile, String(BATCH)]);
  const batch = JSON.parse(readFileSync(batchFile, 'utf8'));

  // Cold start: norimo touches no database before a tool call.
  const coldNorimo = await coldStart(servers.norimo, join(work, 'cold', 'norimo.db'));
  const coldStateless = await coldStart(servers.norimo, join(work, 'cold', 'norimo.db'), true);
  const coldEverything = await coldStart(servers.everything);

  // Sequential calls and peak memory.
  const norimo = servers.norimo.start(bookDb);
  await norimo.handshake();
  const ids = execFileSync(helperPath, ['ids', bookDb]).toString().trim().split('\n');
  const step = Math.max(1, Math.floor(ids.length / CALLS)) | 1;
  const latencyNorimo = await sequentialCalls(norimo, 'get_receipt',
    (i) => ({ receipt_id: ids[(i * step) % ids.length] }));
  const peakNorimoCalls = norimo.peakMemoryKiB();
  await norimo.close();

  const everything = servers.everything.start();
  await everything.handshake();
  const latencyEverything = await sequentialCalls(everything, 'echo', () => ({ message: 'hello' }));
  const peakEverything = everything.peakMemoryKiB();
  await everything.close();

  // Registration of 50 receipts in one call, against 50 plain SQLite transactions.
  const registerTimes = [];
  const bareTimes = [];
  let peakNorimoRegister = 0;
  for (let run = 0; run < BATCH_RUNS; ++run) {
    const db = join(work, `register-${run}`, 'norimo.db');
    const connection = servers.norimo.start(db);
    await connection.handshake();
    await connection.call('get_receipt', { receipt_id: 'warm-up' });  // creates the schema
    const started = process.hrtime.bigint();
    const result = await connection.call('register_receipts', { receipts: batch });
    registerTimes.push(ms(process.hrtime.bigint() - started));
    const summary = result.structuredContent.summary;
    if (summary.ok !== BATCH) throw new Error(`registration: ${JSON.stringify(summary)}`);
    peakNorimoRegister = Math.max(peakNorimoRegister, connection.peakMemoryKiB());
    await connection.close();

    const bareDb = join(work, `bare-${run}`, 'norimo.db');
    bareTimes.push(Number(execFileSync(helperPath, ['bare', bareDb, batchFile]).toString().trim()));
  }

  const mib = (kib) => (kib / 1024).toFixed(1);
  const f = (value) => value.toFixed(3);
  console.log(`receipt book: ${written} receipts; reference: server-everything ${everythingVersion}`);
  console.log('');
  console.log('| measure | norimo-mcp | server-everything |');
  console.log('|---|---|---|');
  console.log(`| cold start to tools/list answer, median of ${COLD_RUNS} | ${f(coldNorimo.median)} ms | ${f(coldEverything.median)} ms |`);
  console.log(`| server CPU time of a cold start, median | ${f(coldNorimo.cpu)} ms | ${f(coldEverything.cpu)} ms |`);
  console.log(`| cold start, stateless era (tools/list of 2026-07-28, no handshake), median | ${f(coldStateless.median)} ms | |`);
  console.log(`| server CPU time of that cold start, median | ${f(coldStateless.cpu)} ms | |`);
  console.log(`| ${CALLS} sequential calls, median | ${f(latencyNorimo.median)} ms (get_receipt) | ${f(latencyEverything.median)} ms (echo) |`);
  console.log(`| ${CALLS} sequential calls, p99 | ${f(latencyNorimo.p99)} ms | ${f(latencyEverything.p99)} ms |`);
  console.log(`| server CPU time per call | ${f(latencyNorimo.cpu)} ms | ${f(latencyEverything.cpu)} ms |`);
  console.log(`| peak memory (VmHWM) | ${mib(Math.max(peakNorimoCalls, peakNorimoRegister))} MiB | ${mib(peakEverything)} MiB |`);
  console.log('');
  console.log(`cold start ratio: ${(coldEverything.median / coldNorimo.median).toFixed(1)}x faster than the reference`);
  const registerMedian = median(registerTimes);
  const bareMedian = median(bareTimes);
  console.log(`register_receipts of ${BATCH} receipts in one call: median ${registerMedian.toFixed(1)} ms ` +
    `(runs ${registerTimes.map((t) => t.toFixed(1)).join(', ')})`);
  console.log(`${BATCH} plain SQLite transactions, same rows: median ${bareMedian.toFixed(1)} ms ` +
    `(runs ${bareTimes.map((t) => t.toFixed(1)).join(', ')})`);
  console.log(`ratio: ${(registerMedian / bareMedian).toFixed(2)}x`);
  console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(' ')} at the end`);
}

try {
  await main();
} finally {
  rmSync(work, { recursive: true, force: true });
}
