// norimo-mcp's item and trend tools and its read-only mode, driven by the official MCP
// TypeScript SDK client over stdio (which checks every structuredContent against the tool's
// output schema): search_items with folded names, statistics and paging, monthly_totals across
// a year's end, list_receipts pages, refused arguments, and a read-only server (by switch and
// by environment) that offers and serves only the tools that change nothing.
//
// Run: NORIMO_MCP_BIN=/path/to/norimo-mcp node --test items_and_read_only.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { McpError } from '@modelcontextprotocol/sdk/types.js';

import { callTool as call, connectClient } from './sdk_session.mjs';

const serverPath = process.env.NORIMO_MCP_BIN;
assert.ok(serverPath, 'NORIMO_MCP_BIN must name the norimo-mcp program');

const READ_TOOLS = ['list_receipts', 'get_receipt', 'summarize', 'search_items', 'monthly_totals',
  'get_receipt_photo', 'get_receipt_history', 'budget_status'];

function receipt(store, date, time, items) {
  const total = items.reduce((sum, item) => sum + item.price * (item.quantity ?? 1), 0);
  return {
    store: { name: store },
    transaction: { date, time },
    items: items.map((item) => ({ reducedTax: true, category: '飲料', ...item })),
    total,
    payment: { method: '現金', amount: total },
  };
}

const RECEIPTS = [
  receipt('ＦａｍｉｌｙＭａｒｔ 駅前店', '2023-12-31', '22:10', [{ name: 'ｺｶｺｰﾗ 500ml', price: 160 }]),
  receipt('スーパー山田', '2024-01-02', '10:00', [
    { name: 'コーラ', price: 98, quantity: 3 },
    { name: 'ｶﾞﾑ', price: 120, category: '嗜好品' },
  ]),
  receipt('スーパー山田', '2024-01-20', '11:00', [{ name: 'ＣＯＦＦＥＥ', price: 130, category: null }]),
  receipt('喫茶ひまわり', '2024-02-01', '15:00', [{ name: 'Coffee', price: 450, quantity: 2, category: '外食' }]),
];

let dir;
let dbPath;
const clients = [];

async function connect(args = [], env = {}) {
  const client = await connectClient({ serverPath, dbPath, name: 'norimo-items-e2e', args, env });
  clients.push(client);
  return client;
}

// An argument mistake, which a client of this protocol version shows the model as the tool's
// failed result (isError) so that it can correct its call; its text matches `pattern`.
async function assertToldTheModel(client, name, args, pattern) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, JSON.stringify(result));
  assert.match(result.content[0].text, pattern);
}

async function assertRefused(client, name, args, pattern) {
  await assert.rejects(client.callTool({ name, arguments: args }), (error) => {
    assert.ok(error instanceof McpError, String(error));
    assert.equal(error.code, -32602);
    if (pattern) assert.match(error.message, pattern);
    return true;
  });
}

let writer;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'norimo-mcp-items-'));
  dbPath = join(dir, 'norimo.db');
  writer = await connect();
  const registered = await call(writer, 'register_receipts',
    { receipts: RECEIPTS, allow_warnings: true });
  assert.equal(registered.summary.ok + registered.summary.warning, RECEIPTS.length,
    JSON.stringify(registered));
});

after(async () => {
  for (const client of clients) await client.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('the full server offers the item tools as read-only tools with schemas', async () => {
  const { tools } = await writer.listTools();
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  for (const name of ['search_items', 'monthly_totals']) {
    const tool = byName[name];
    assert.ok(tool, name);
    assert.equal(tool.annotations.readOnlyHint, true, name);
    assert.equal(tool.annotations.openWorldHint, false, name);
    assert.equal(tool.outputSchema.type, 'object', name);
    assert.match(tool.description, /[ぁ-んァ-ン]/, name);
  }
  assert.deepEqual(Object.keys(byName.search_items.inputSchema.properties),
    ['name', 'category', 'store', 'date_from', 'date_to', 'limit', 'offset']);
  assert.ok('offset' in byName.list_receipts.inputSchema.properties);
});

test('search_items folds widths and case, and answers price statistics', async () => {
  const cola = await call(writer, 'search_items', { name: 'コーラ' });
  assert.deepEqual(cola.items.map((i) => [i.name, i.store, i.amount]),
    [['コーラ', 'スーパー山田', 294], ['ｺｶｺｰﾗ 500ml', 'ＦａｍｉｌｙＭａｒｔ 駅前店', 160]]);
  assert.equal(cola.totalCount, 2);
  const { priceBasis, ...colaFigures } = cola.stats;
  assert.deepEqual(colaFigures, {
    count: 2, quantity: 4, amount: 454, minPrice: 98, maxPrice: 160, avgPrice: 114,
    lastPrice: { price: 98, date: '2024-01-02', store: 'スーパー山田' },
    cheapestStore: 'スーパー山田', pricedCount: 2,
  });
  // The text says which lines the price figures were made from.
  assert.match(priceBasis, /2 行/);
  const gum = await call(writer, 'search_items', { name: 'ガム' });
  assert.deepEqual(gum.items.map((i) => i.name), ['ｶﾞﾑ']);
  const coffee = await call(writer, 'search_items', { name: 'coffee', store: 'やまだ' });
  assert.equal(coffee.totalCount, 0);  // folding is not reading: 山田 is not やまだ
  const everyCoffee = await call(writer, 'search_items', { name: 'coffee' });
  assert.deepEqual(everyCoffee.items.map((i) => i.name), ['Coffee', 'ＣＯＦＦＥＥ']);
  const noCategory = await call(writer, 'search_items', { category: '' });
  assert.deepEqual(noCategory.items.map((i) => i.name), ['ＣＯＦＦＥＥ']);
  const none = await call(writer, 'search_items', { name: '醤油' });
  const { priceBasis: noneBasis, ...noneFigures } = none.stats;
  assert.deepEqual(noneFigures, { count: 0, quantity: 0, amount: 0, minPrice: 0, maxPrice: 0,
    avgPrice: 0, lastPrice: null, cheapestStore: null, pricedCount: 0 });
  assert.equal(typeof noneBasis, 'string');
});

test('search_items pages with limit and offset, stats over every hit', async () => {
  const all = await call(writer, 'search_items', {});
  assert.equal(all.totalCount, 5);
  const seen = [];
  for (let offset = 0; offset < 7; offset += 2) {
    const page = await call(writer, 'search_items', { limit: 2, offset });
    assert.equal(page.totalCount, 5);
    assert.equal(page.offset, offset);
    assert.deepEqual(page.stats, all.stats);
    seen.push(...page.items);
  }
  assert.deepEqual(seen, all.items);
  await assertToldTheModel(writer, 'search_items', { limit: 501 }, /limit/);
  await assertToldTheModel(writer, 'search_items', { offset: -1 }, /offset/);
  await assertToldTheModel(writer, 'search_items', { date_from: '2024/01/01' }, /date_from/);
});

test('monthly_totals answers every month with receipts, across the year', async () => {
  assert.deepEqual(await call(writer, 'monthly_totals', {}, 'months'), [
    { key: '2023-12', total: 160, count: 1 },
    { key: '2024-01', total: 544, count: 2 },
    { key: '2024-02', total: 900, count: 1 },
  ]);
  assert.deepEqual(await call(writer, 'monthly_totals',
    { date_from: '2024-01-10', date_to: '2024-01-31' }, 'months'),
  [{ key: '2024-01', total: 130, count: 1 }]);
  await assertToldTheModel(writer, 'monthly_totals', { date_to: '2024-13-01' }, /date_to/);
});

test('list_receipts pages through the listing with offset', async () => {
  const all = await call(writer, 'list_receipts', {});
  const first = await call(writer, 'list_receipts', { limit: 3 });
  const rest = await call(writer, 'list_receipts', { limit: 3, offset: 3 });
  assert.equal(rest.totalCount, 4);
  assert.deepEqual([...first.receipts, ...rest.receipts].map((r) => r.id),
    all.receipts.map((r) => r.id));
  assert.deepEqual((await call(writer, 'list_receipts', { offset: 4 })).receipts, []);
  await assertToldTheModel(writer, 'list_receipts', { offset: -1 }, /offset/);
  // Any negative limit lists every match and is echoed unchanged.
  const every = await call(writer, 'list_receipts', { limit: -3 });
  assert.equal(every.limit, -3);
  assert.deepEqual(every.receipts.map((r) => r.id), all.receipts.map((r) => r.id));
});

for (const [how, args, env] of [
  ['--read-only', ['--read-only'], {}],
  ['NORIMO_MCP_READ_ONLY=1', [], { NORIMO_MCP_READ_ONLY: '1' }],
]) {
  test(`read-only mode (${how}) offers and serves only the reading tools`, async () => {
    const reader = await connect(args, env);
    const { tools } = await reader.listTools();
    assert.deepEqual(tools.map((t) => t.name), READ_TOOLS);
    assert.ok(tools.every((t) => t.annotations.readOnlyHint === true));
    // Its instructions and texts name no tool it lacks.
    const texts = reader.getInstructions() + JSON.stringify(tools);
    for (const name of ['register_receipts', 'update_receipt', 'delete_receipt', 'mark_reviewed',
      'attach_receipt_photo', 'restore_receipt', 'set_budget']) {
      assert.ok(!texts.includes(name), name);
    }
    for (const name of ['register_receipts', 'update_receipt', 'delete_receipt']) {
      await assertRefused(reader, name, {}, /unknown tool/);
    }
    const listed = await call(reader, 'list_receipts', {});
    await assertRefused(reader, 'delete_receipt', { receipt_id: listed.receipts[0].id },
      /unknown tool/);
    assert.equal((await call(writer, 'list_receipts', {})).totalCount, 4);  // nothing changed
    assert.equal((await call(reader, 'search_items', { name: 'ｺｰﾗ' })).totalCount, 2);
  });
}

test('read-only mode on a missing database answers the error and creates nothing', async () => {
  const missingDir = join(dir, 'typo');
  const missing = join(missingDir, 'norimo.db');
  const reader = await connectClient({ serverPath, dbPath: missing, name: 'norimo-items-e2e', args: ['--read-only'] });
  clients.push(reader);
  for (const [name, args] of [['list_receipts', {}], ['summarize', {}], ['search_items', { name: 'コーラ' }]]) {
    const result = await reader.callTool({ name, arguments: args });
    assert.equal(result.isError, true, JSON.stringify(result));
    assert.equal(result.content[0].text, `家計簿のデータベースが見つかりません: ${missing}`);
  }
  assert.equal(existsSync(missingDir), false);
});
