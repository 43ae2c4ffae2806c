// norimo-mcp driven by the official MCP TypeScript SDK client over stdio: the handshake, the
// tool list with its schemas (the client compiles every output schema and checks each
// structuredContent against it), each tool's main path and domain error, refused calls, a
// malformed line, and a clean exit when the client closes standard input.
//
// Run: NORIMO_MCP_BIN=/path/to/norimo-mcp node --test norimo_mcp.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';

const serverPath = process.env.NORIMO_MCP_BIN;
assert.ok(serverPath, 'NORIMO_MCP_BIN must name the norimo-mcp program');

const TOOL_NAMES = ['register_receipts', 'list_receipts', 'get_receipt', 'delete_receipt',
  'update_receipt', 'summarize', 'mark_reviewed', 'search_items', 'monthly_totals', 'attach_receipt_photo',
  'get_receipt_photo', 'get_receipt_history', 'restore_receipt', 'budget_status', 'set_budget'];

function supermarket() {
  return {
    store: { name: 'まるやまスーパー 桜台店', address: '東京都練馬区桜台1-2-3', registrationNumber: null },
    transaction: { date: '2024-05-01', dayOfWeek: '水', time: '18:42' },
    items: [
      { name: '牛乳 1L', price: 248, quantity: 1, reducedTax: true, category: '食費' },
      { name: '食パン 6枚切', price: 178, quantity: 2, reducedTax: true, category: '食費' },
      { name: 'ゴミ袋 45L', price: 398, quantity: 1, reducedTax: false, category: '日用品' },
    ],
    total: 1002,
    payment: { method: '現金', amount: 1002 },
    taxStyle: '内税',
  };
}

function homeCenter() {
  return {
    store: { name: 'ホームセンターみどり', registrationNumber: 'T1234567890123' },
    transaction: { date: '2024-05-03', dayOfWeek: '金', time: '14:54' },
    items: [{ name: '電球', price: 8530, quantity: 1, reducedTax: false, category: '日用品' }],
    total: 9383,
    payment: { method: 'クレジット', amount: 9383 },
    taxStyle: '外税',
    tax: [{ rate: 10, amount: 853, taxableAmount: 8530 }],
  };
}

let dir;
let dbPath;
let transport;
let client;
const clientErrors = [];
let stderrText = '';

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'norimo-mcp-e2e-'));
  dbPath = join(dir, 'home', '.norimo', 'norimo.db');
  transport = new StdioClientTransport({
    command: serverPath,
    args: [],
    // The client passes only a few variables on; the database path must be given explicitly.
    env: { NORIMO_DB_PATH: dbPath, NORIMO_LOG_LEVEL: 'INFO' },
    stderr: 'pipe',
  });
  transport.stderr.on('data', (chunk) => { stderrText += chunk.toString(); });
  client = new Client({ name: 'norimo-e2e', version: '1.0.0' });
  client.onerror = (error) => { clientErrors.push(error); };
  await client.connect(transport);
});

after(async () => {
  await client?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// The tool's JSON result from the first text block (after the 「エラー: 」 line that tells the
// model of receipts a batch could not register), after checking that structuredContent agrees (a
// tool may add text blocks after it: a receipt's tag, a summary's reconciliation).
async function callTool(name, args, wrap, { isError = false } = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, isError, JSON.stringify(result));
  assert.ok(result.content.length >= 1);
  for (const block of result.content) assert.equal(block.type, 'text');
  const first = result.content[0].text.startsWith('エラー: ') ? 1 : 0;
  const value = JSON.parse(result.content[first].text);
  const expected = wrap && (wrap.always || !(value && typeof value === 'object' && !Array.isArray(value)))
    ? { [wrap.member]: value } : value;
  if (wrap?.always) {
    assert.deepEqual(result.structuredContent[wrap.member], value);
  } else {
    assert.deepEqual(result.structuredContent, expected);
  }
  return value;
}

// A refusal of the book: a protocol of this client's version reports it as the tool's error
// (isError) whose first text tells the model so; the result's members follow as always.
async function callRefused(name, args, wrap) {
  const result = await client.callTool({ name, arguments: args });
  assert.ok(result.content[0].text.startsWith('エラー: '), JSON.stringify(result));
  return callTool(name, args, wrap, { isError: true });
}

// An argument mistake, which a client of this protocol version shows the model as the tool's
// failed result (isError) so that it can correct its call.
async function assertToldTheModel(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, JSON.stringify(result));
  assert.ok(result.content[0].text.startsWith(`tool ${name}: `), result.content[0].text);
}

async function assertRefused(name, args) {
  await assert.rejects(client.callTool({ name, arguments: args }), (error) => {
    assert.ok(error instanceof McpError, String(error));
    assert.equal(error.code, -32602);
    return true;
  });
}

test('handshake names the server and offers tools', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'norimo', version: '0.1.2' });
  const capabilities = client.getServerCapabilities();
  assert.ok(capabilities.tools);
  assert.equal(capabilities.resources, undefined);
  assert.equal(capabilities.prompts, undefined);
  // A short guide for the model: how to register, what warnings and notices ask of it.
  const instructions = client.getInstructions();
  for (const word of ['register_receipts', 'allow_warnings', 'possible_duplicate', 'expected_etag']) {
    assert.ok(instructions.includes(word), word);
  }
});

test('tool list with schemas; no database file yet', async () => {
  await client.ping();
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), TOOL_NAMES);
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, 'object', tool.name);
    assert.equal(tool.outputSchema.type, 'object', tool.name);
    assert.ok(tool.title && tool.description, tool.name);
  }
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  assert.deepEqual(Object.keys(byName.list_receipts.inputSchema.properties),
    ['date_from', 'date_to', 'store', 'payment', 'min_amount', 'limit', 'offset', 'compact', 'needs_review', 'min_total', 'max_total']);
  assert.deepEqual(byName.update_receipt.inputSchema.required, ['receipt_id', 'patch']);
  assert.equal(byName.get_receipt.annotations.readOnlyHint, true);
  assert.equal(byName.delete_receipt.annotations.destructiveHint, true);
  assert.equal(existsSync(dbPath), false);
});

test('every tool: main path and domain error', async () => {
  // get_receipt on a fresh home creates nothing: it tells the model that no book is there yet.
  const fresh = await client.callTool({ name: 'get_receipt', arguments: { receipt_id: 'rcpt_20240501_00000000' } });
  assert.equal(fresh.isError, true, JSON.stringify(fresh));
  assert.match(fresh.content[0].text, /家計簿のデータベースが見つかりません: .*レシートを登録するとこの場所に作られます/);
  assert.equal(existsSync(dbPath), false);

  const registered = await callTool('register_receipts', { receipts: [supermarket(), homeCenter(), { store: 1 }] });
  assert.deepEqual(registered.summary, { ok: 2, warning: 0, duplicate: 0, error: 1, okWithWarnings: 0 });
  assert.equal(existsSync(dbPath), true);
  assert.deepEqual(registered.results.map((r) => r.index), [0, 1, 2]);
  assert.match(registered.results[2].error, /^validation_error: /);
  const id = registered.results[0].id;
  const again = await callTool('register_receipts', { receipts: [supermarket()] });
  assert.equal(again.results[0].status, 'duplicate');
  assert.equal(again.results[0].existingId, id);
  // A batch over the limit is one refusal, told once with the count.
  const tooMany = await callRefused('register_receipts', { receipts: Array.from({ length: 51 }, supermarket) });
  assert.equal(tooMany.summary.error, 51);
  assert.equal(tooMany.results.length, 1);
  assert.equal(tooMany.results[0].count, 51);
  assert.match(tooMany.results[0].error, /^too_many_items: /);

  const document = await callTool('get_receipt', { receipt_id: id }, { member: 'receipt', always: true });
  assert.equal(document.id, id);
  assert.equal(typeof document.createdAt, 'string');

  const listed = await callTool('list_receipts', { limit: 1 });
  assert.equal(listed.receipts.length, 1);
  assert.equal(listed.totalCount, 2);
  assert.equal(listed.limit, 1);
  const none = await callTool('list_receipts', { store: 'どこにもない店', date_to: null });
  assert.deepEqual(none, { receipts: [], totalCount: 0, limit: 50, offset: 0 });
  // The amount range: inclusive bounds on the total (1002 and 9383 are stored).
  for (const [range, count] of [[{ min_total: 1002, max_total: 1002 }, 1], [{ min_total: 1003 }, 1],
    [{ max_total: 9383 }, 2], [{ min_total: 9384 }, 0]]) {
    assert.equal((await callTool('list_receipts', { ...range, limit: 0 })).totalCount, count, JSON.stringify(range));
  }

  const blocked = await callTool('update_receipt', { receipt_id: id, patch: { total: 1100 } });
  assert.equal(blocked.updated, false);
  assert.ok(blocked.warnings.length > 0);
  assert.deepEqual(blocked.diff.total, [1002, 1100]);
  const done = await callTool('update_receipt', { receipt_id: id, patch: { note: '特売日' } });
  assert.equal(done.updated, true);
  const missing = await callRefused('update_receipt', { receipt_id: 'rcpt_missing', patch: {} });
  assert.deepEqual(missing.error.code, 'not_found');
  const empty = await callRefused('update_receipt', { receipt_id: id, patch: {} });
  assert.equal(empty.error.code, 'empty_patch');

  const groups = await callTool('summarize', { group_by: 'payment' }, { member: 'groups' });
  assert.deepEqual(groups, [
    { key: 'クレジット', total: 9383, count: 1 },
    { key: '現金', total: 1002, count: 1 },
  ]);
  // By tax rate: 8 % before 10 %, with the tax and the qualified part, through the same schema.
  const bands = await callTool('summarize', { group_by: 'tax_rate' }, { member: 'groups', always: true });
  // The rates reconcile with the receipts' totals, as the categories do.
  const { structuredContent: reconciled } = await client.callTool({ name: 'summarize', arguments: { group_by: 'tax_rate' } });
  assert.equal(reconciled.receiptsTotal, 9383 + 1002);
  assert.equal(reconciled.ratesTotal + reconciled.otherDifference, reconciled.receiptsTotal);
  assert.deepEqual(bands.map((b) => b.key), ['8%', '10%']);
  assert.equal(bands.reduce((sum, b) => sum + b.total, 0), 9383 + 1002);
  for (const band of bands) {
    assert.equal(typeof band.tax, 'number');
    assert.equal(typeof band.qualifiedTotal, 'number');
  }
  const refusal = await callRefused('summarize', { group_by: 'Store' }, { member: 'groups' });
  assert.deepEqual(refusal, { error: { code: 'invalid_group_by', message: 'group_by must be store|category|payment|tax_rate' } });

  assert.deepEqual(await callTool('delete_receipt', { receipt_id: id }), { id, deleted: true });
  assert.deepEqual(await callRefused('delete_receipt', { receipt_id: id }), {
    id, deleted: false, error: { code: 'not_found', message: `receipt ${id} が見つかりません` },
  });
  // The deleted receipt is in the trash: said first, then its null as before.
  const trashed = await client.callTool({ name: 'get_receipt', arguments: { receipt_id: id } });
  assert.equal(trashed.isError, false);
  assert.match(trashed.content[0].text, /ゴミ箱.*restore_receipt/);
  assert.equal(trashed.content[1].text, 'null');
  assert.equal(trashed.structuredContent.receipt, null);
  assert.equal(trashed.structuredContent.inTrash, true);
});

test('argument mistakes reach the model, an unknown tool is invalid params, and nothing changes', async () => {
  const before = await callTool('list_receipts', {});
  await assertToldTheModel('register_receipts', {});
  await assertToldTheModel('register_receipts', { receipts: ['not an object'] });
  await assertToldTheModel('register_receipts', { receipts: [supermarket()], allow_warnings: 'yes' });
  await assertToldTheModel('list_receipts', { limit: '10' });
  await assertToldTheModel('update_receipt', { receipt_id: 'x', patch: [] });
  await assertToldTheModel('get_receipt', { receipt_id: 'x', extra: true });
  await assertRefused('no_such_tool', {});
  assert.deepEqual(await callTool('list_receipts', {}), before);
});

// Width and height from a JPEG's frame header.
function jpegSize(bytes) {
  let at = 2;
  while (at + 9 < bytes.length) {
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return [bytes.readUInt16BE(at + 7), bytes.readUInt16BE(at + 5)];
    }
    at += 2 + length;
  }
  return null;
}

test('a phone photo sent as data comes back upright as image content, cropped on request', async () => {
  const maker = process.env.NORIMO_MAKE_TEST_PHOTO;
  assert.ok(maker, 'NORIMO_MAKE_TEST_PHOTO must name the make_test_photo program');
  const file = join(dir, 'IMG_0001.heic');
  // Upright 300 wide and 400 high.
  execFileSync(maker, ['heic', '300', '400', '1', file]);
  const registered = await callTool('register_receipts', { receipts: [{
    ...supermarket(), transaction: { date: '2024-06-01', dayOfWeek: '土', time: '10:00' } }] });
  const id = registered.results[0].id;
  const attached = await callTool('attach_receipt_photo', {
    receipt_id: id, data: readFileSync(file).toString('base64'), media_type: 'image/heic',
    bbox: [150, 0, 150, 200] });
  assert.equal(attached.updated, true, JSON.stringify(attached));

  for (const [args, size, part] of [
    [{ receipt_id: id }, [300, 400], '写真全体'],
    [{ receipt_id: id, crop_to_bbox: true }, [150, 200], '[150, 0, 150, 200]'],
    [{ receipt_id: id, crop_to_bbox: true, max_side: 64 }, [48, 64], '[150, 0, 150, 200]'],
  ]) {
    const result = await client.callTool({ name: 'get_receipt_photo', arguments: args });
    assert.equal(result.isError, false, JSON.stringify(result).slice(0, 300));
    assert.equal(result.content.length, 2);
    // The client has checked structuredContent against the output schema.
    assert.deepEqual([result.structuredContent.image.width, result.structuredContent.image.height], size);
    assert.deepEqual(result.structuredContent.original, { type: 'HEIC', width: 300, height: 400 });
    const [image, text] = result.content;
    assert.equal(image.type, 'image');
    assert.equal(image.mimeType, 'image/jpeg');
    const bytes = Buffer.from(image.data, 'base64');
    assert.deepEqual([...bytes.subarray(0, 3)], [0xff, 0xd8, 0xff]);
    assert.deepEqual(jpegSize(bytes), size, JSON.stringify(args));
    assert.equal(text.type, 'text');
    assert.match(text.text, /HEIC、上向きで 300×400 ピクセル/);
    assert.ok(text.text.includes(part), text.text);
  }
  const missing = await client.callTool({ name: 'get_receipt_photo', arguments: { receipt_id: 'nope' } });
  assert.equal(missing.isError, true);
  assert.ok(missing.content[0].text.startsWith('エラー: '), missing.content[0].text);
  assert.equal(JSON.parse(missing.content[1].text).error.code, 'not_found');
});

test('a malformed line is answered with a parse error and the server goes on', async () => {
  const seen = clientErrors.length;
  const answered = new Promise((resolve) => {
    const previous = client.onerror;
    client.onerror = (error) => { previous(error); resolve(error); };
  });
  transport._process.stdin.write('this is not json\n');
  const error = await answered;
  // The reply passed the SDK's message schema (otherwise it would be a parse failure) and, having
  // no id, matches no request of the client.
  assert.match(String(error.message), /unknown message ID/);
  assert.match(String(error.message), /-32700/);
  assert.equal(clientErrors.length, seen + 1);
  await client.ping();
});

test('no other client-side errors; logs on standard error only', () => {
  assert.equal(clientErrors.length, 1, clientErrors.map(String).join('\n'));
  assert.match(stderrText, /WARNING norimo\.server: unparsable message: this is not json/);
});

test('closing standard input ends the server at once with status 0', async () => {
  const child = transport._process;
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  await client.close();
  // The client sends SIGTERM when the server is still running 2 s after the end of input.
  const { code, signal } = await exited;
  assert.equal(signal, null);
  assert.equal(code, 0);
  client = undefined;
});
