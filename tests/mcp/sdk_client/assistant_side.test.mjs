// What an assistant meets on the asking side of norimo-mcp, driven by the official MCP
// TypeScript SDK client over stdio (which checks every structuredContent against the tool's
// output schema): a receipt built from register_receipts' input schema alone is accepted, a
// receipt that misses the schema is answered in its own result, the compact listing agrees with
// the full one, mistyped dates and unknown tools are refused with texts that say what is wanted.
//
// Run: NORIMO_MCP_BIN=/path/to/norimo-mcp node --test assistant_side.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { McpError } from '@modelcontextprotocol/sdk/types.js';

import { connectClient } from './sdk_session.mjs';

const serverPath = process.env.NORIMO_MCP_BIN;
assert.ok(serverPath, 'NORIMO_MCP_BIN must name the norimo-mcp program');

let dir;
let client;
let tools;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'norimo-mcp-assistant-'));
  client = await connectClient({ serverPath, dbPath: join(dir, 'norimo.db'), name: 'norimo-assistant-e2e' });
  ({ tools } = await client.listTools());
});

after(async () => {
  await client?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const schemaOf = (name) => tools.find((tool) => tool.name === name).inputSchema;

function hasType(schema, type) {
  return schema.type === type || (Array.isArray(schema.type) && schema.type.includes(type));
}

// The value a model following only the schema would write: required members only, the first
// choice of every enumeration, the documented forms of dates and times.
function fromSchema(schema) {
  if (schema.enum) return schema.enum[0];
  if (schema.anyOf) return fromSchema(schema.anyOf[0]);
  if (hasType(schema, 'object')) {
    return Object.fromEntries((schema.required ?? []).map((name) => [name, fromSchema(schema.properties[name])]));
  }
  if (hasType(schema, 'array')) return [fromSchema(schema.items)];
  if (hasType(schema, 'integer')) return 100;
  if (hasType(schema, 'boolean')) return false;
  if (schema.format === 'date') return '2024-05-01';
  if (schema.pattern) return '12:30';
  return 'テスト商店';
}

async function call(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, JSON.stringify(result));
  // Receipts a batch could not register are told first, in a line of their own.
  const text = result.content[result.content[0].text.startsWith('エラー: ') ? 1 : 0].text;
  return { value: JSON.parse(text), size: text.length, result };
}

// An argument mistake, which a client of this protocol version shows the model as the tool's
// failed result (isError) so that it can correct its call; answers the text.
async function toldTheModel(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, JSON.stringify(result));
  assert.equal(result.structuredContent, undefined);
  return result.content[0].text;
}

async function refusal(name, args) {
  let caught;
  await assert.rejects(client.callTool({ name, arguments: args }), (error) => {
    assert.ok(error instanceof McpError, String(error));
    assert.equal(error.code, -32602);
    caught = error;
    return true;
  });
  return caught.message;
}

test('the input schemas describe the receipt and the patch', () => {
  const receipt = schemaOf('register_receipts').properties.receipts.items;
  assert.deepEqual(receipt.required, ['store', 'transaction', 'items', 'total', 'payment']);
  assert.equal(receipt.additionalProperties, false);
  assert.deepEqual(receipt.properties.payment.properties.method.enum,
    ['現金', 'クレジット', 'PayPay', 'Suica', 'QUICPay', 'その他']);
  assert.deepEqual(receipt.properties.taxStyle.enum, ['内税', '外税']);
  assert.deepEqual(receipt.properties.tax.items.properties.rate.enum, [8, 10]);
  assert.equal(receipt.properties.transaction.properties.dayOfWeek.enum.length, 8); // 7 days and null
  assert.equal(receipt.properties.transaction.properties.date.format, 'date');
  const patch = schemaOf('update_receipt').properties.patch;
  assert.deepEqual(Object.keys(patch.properties.items.anyOf[1].properties), ['update', 'remove', 'add']);
  assert.equal(patch.properties.store.required, undefined);
  const size = JSON.stringify({ tools }).length;
  console.log(`tools/list: ${size} characters`);
});

test('a receipt built from the schema alone is registered; a misfit is answered on its own', async () => {
  const built = fromSchema(schemaOf('register_receipts').properties.receipts.items);
  const misfit = { ...built, payment: '現金', colour: 'red' };
  const { value } = await call('register_receipts', { receipts: [misfit, built] });
  assert.equal(value.results[0].status, 'error');
  assert.match(value.results[0].error, /payment/);
  assert.match(value.results[0].error, /colour/);
  assert.equal(value.results[1].status, 'ok', JSON.stringify(value.results[1]));

  const id = value.results[1].id;
  const patched = await call('update_receipt', {
    receipt_id: id, patch: { items: { update: [{ index: 0, fields: { category: '食費' } }] } },
  });
  assert.equal(patched.value.updated, true, JSON.stringify(patched.value));
  await call('delete_receipt', { receipt_id: id });
});

test('the compact listing keeps ids, order and totals at a fraction of the size', async () => {
  const receipts = Array.from({ length: 50 }, (_, n) => {
    const day = String(1 + (n % 28)).padStart(2, '0');
    const items = [
      { name: `商品${n}A`, price: 100 + n, quantity: 1, reducedTax: true, category: '食費' },
      { name: `商品${n}B`, price: 200, quantity: 2, reducedTax: false, category: '日用品' },
      { name: `商品${n}C`, price: 50, quantity: 1, reducedTax: true, category: '食費' },
    ];
    const total = 100 + n + 400 + 50;
    return {
      store: { name: `テストストア ${n % 7}号店`, address: '東京都新宿区1-1-1', phone: '03-0000-0000' },
      transaction: { date: `2024-03-${day}`, time: `${String(8 + (n % 12)).padStart(2, '0')}:15` },
      items, total, payment: { method: n % 2 ? '現金' : 'PayPay', amount: total },
    };
  });
  const registered = await call('register_receipts', { receipts });
  assert.equal(registered.value.summary.ok, 50);

  const full = await call('list_receipts', { limit: 50 });
  const compact = await call('list_receipts', { limit: 50, compact: true });
  assert.deepEqual(compact.value.receipts.map((r) => [r.id, r.total, r.itemCount]),
    full.value.receipts.map((r) => [r.id, r.total, r.items.length]));
  assert.equal(compact.value.totalCount, full.value.totalCount);
  assert.ok(compact.size * 3 < full.size, `${compact.size} vs ${full.size}`);
  const whole = (r) => JSON.stringify(r).length;
  console.log(`50 receipts: full ${full.size} characters of text (${whole(full.result)} with structuredContent), ` +
    `compact ${compact.size} (${whole(compact.result)})`);
});

test('mistyped dates reach the model with what is wanted; unknown tools are refused', async () => {
  for (const tool of ['list_receipts', 'summarize']) {
    for (const value of ['2024/05/01', '2024-5-1', '2024-05', '2024-02-30', '先月']) {
      const message = await toldTheModel(tool, { date_to: value });
      assert.ok(message.includes(`date_to は YYYY-MM-DD 形式の日付で指定してください（例: 2024-05-31）: '${value}'`), message);
    }
  }
  const unknown = await refusal('register_receipt', {});
  assert.match(unknown, /register_receipts/);
  assert.match(await toldTheModel('list_receipts', { limit: '10' }), /must be integer or null, not string/);
});
