// The budget tools of norimo-mcp through the official MCP TypeScript SDK client over stdio
// (which checks every structuredContent against the tool's output schema): set_budget and
// budget_status answer 「今月の食費はあといくら？」 with the same tax-included figure as summarize's
// category totals, a faulty budget is answered as a value naming the problem, and a read-only
// server reads the status but cannot set budgets.
//
// Run: NORIMO_MCP_BIN=/path/to/norimo-mcp node --test budgets.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { McpError } from '@modelcontextprotocol/sdk/types.js';

import { callTool as call, connectClient } from './sdk_session.mjs';

const serverPath = process.env.NORIMO_MCP_BIN;
assert.ok(serverPath, 'NORIMO_MCP_BIN must name the norimo-mcp program');

// This month as the server sees it (local time), and its first and last day.
const now = new Date();
const pad = (n) => String(n).padStart(2, '0');
const MONTH = `${now.getFullYear()}-${pad(now.getMonth() + 1)}`;
const LAST_DAY = new Date(now.getFullYear(), now.getMonth() + 1, 0).getDate();
const TODAY = now.getDate();

// A 外税 receipt on the month's first day: 10 % tax on 食費 1000 and 日用品 500 shared 100 / 50.
const RECEIPTS = [
  {
    store: { name: 'ホームセンター山田' },
    transaction: { date: `${MONTH}-01` },
    items: [
      { name: '米', price: 1000, category: '食費' },
      { name: '洗剤', price: 500, category: '日用品' },
    ],
    taxStyle: '外税',
    tax: [{ rate: 10, amount: 150, taxableAmount: 1500 }],
    total: 1650,
    payment: { method: '現金', amount: 1650 },
  },
  {
    store: { name: 'まるやまスーパー' },
    transaction: { date: `${MONTH}-${pad(TODAY)}` },
    items: [{ name: '牛乳', price: 250, reducedTax: true, category: '食費' }],
    total: 250,
    payment: { method: '現金', amount: 250 },
  },
];

let dir;
let dbPath;
const clients = [];

async function connect(args = []) {
  const client = await connectClient({ serverPath, dbPath, name: 'norimo-budgets-e2e', args });
  clients.push(client);
  return client;
}

let writer;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'norimo-mcp-budgets-'));
  dbPath = join(dir, 'norimo.db');
  writer = await connect();
  const registered = await call(writer, 'register_receipts', { receipts: RECEIPTS });
  assert.equal(registered.summary.ok, 2, JSON.stringify(registered));
});

after(async () => {
  for (const client of clients) await client.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('the budget tools are listed with their schemas and hints', async () => {
  const { tools } = await writer.listTools();
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  assert.equal(byName.budget_status.annotations.readOnlyHint, true);
  assert.equal(byName.set_budget.annotations.readOnlyHint, false);
  assert.deepEqual(byName.set_budget.inputSchema.required, ['amount']);
});

test('食費 left this month is the budget less summarize\'s tax-included category total', async () => {
  const budgets = await call(writer, 'set_budget', { category: '食費', amount: 30000 });
  assert.deepEqual(budgets.budgets, [{ category: '食費', amount: 30000, fromMonth: MONTH }]);
  await call(writer, 'set_budget', { amount: 100000, from_month: '2000-01' });

  const status = await call(writer, 'budget_status', {});
  assert.equal(status.month, MONTH);
  const summary = await writer.callTool({
    name: 'summarize',
    arguments: { group_by: 'category', date_from: `${MONTH}-01`, date_to: `${MONTH}-${pad(LAST_DAY)}` },
  });
  const food = summary.structuredContent.groups.find((g) => g.key === '食費');
  assert.equal(food.totalWithTax, 1350);
  const line = status.categories.find((c) => c.category === '食費');
  assert.deepEqual(
    { budget: line.budget, spent: line.spent, remaining: line.remaining, from: line.budgetFrom },
    { budget: 30000, spent: food.totalWithTax, remaining: 30000 - 1350, from: MONTH });
  assert.equal(line.usedPercent, 4.5);
  assert.equal(line.projected, Math.round((1350 * LAST_DAY) / TODAY));
  assert.deepEqual(status.unbudgeted, [{ category: '日用品', spent: 550 }]);
  assert.equal(status.total.budget, 100000);
  assert.equal(status.total.budgetFrom, '2000-01');
  assert.equal(status.total.spent, 1900);

  // Another month keeps its own (none for 食費 before this month).
  const before = await call(writer, 'budget_status', { month: '2000-01' });
  assert.deepEqual(before.categories, []);
  assert.equal(before.total.spent, 0);
});

test('a faulty budget or month is answered as a value naming the problem', async () => {
  const negative = await call(writer, 'set_budget', { category: '外食', amount: -5 });
  assert.equal(negative.error.code, 'invalid_budget');
  assert.match(negative.error.message, /予算（外食・.* から）: amount は 0 以上/);
  const badMonth = await call(writer, 'set_budget', { amount: 5, from_month: '2026/01' });
  assert.equal(badMonth.error.code, 'invalid_budget');
  assert.match(badMonth.error.message, /fromMonth は YYYY-MM/);
  const status = await call(writer, 'budget_status', { month: '2026-13' });
  assert.equal(status.error.code, 'invalid_month');
  assert.equal((await call(writer, 'budget_status', {})).categories.length, 1);  // nothing changed
});

test('a read-only server reads the status and cannot set budgets', async () => {
  const reader = await connect(['--read-only']);
  const status = await call(reader, 'budget_status', {});
  assert.equal(status.categories[0].category, '食費');
  await assert.rejects(reader.callTool({ name: 'set_budget', arguments: { amount: 1 } }), (error) => {
    assert.ok(error instanceof McpError, String(error));
    assert.match(error.message, /unknown tool/);
    return true;
  });
});
