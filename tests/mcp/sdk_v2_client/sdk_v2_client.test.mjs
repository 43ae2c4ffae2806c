// norimo-mcp driven by the official MCP TypeScript SDK v2 client in its three ways of connecting:
// the handshake era only ('legacy'), probing with server/discover ('auto', which must choose the
// stateless era), and pinned to 2026-07-28. Each lists the tools (the client compiles every
// output schema as JSON Schema 2020-12 and checks each structuredContent against it), registers
// receipts and reads them back; the read-only mode is checked in the stateless era as well.
//
// Run: NORIMO_MCP_BIN=/path/to/norimo-mcp node --test sdk_v2_client.test.mjs
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Client, ProtocolError } from '@modelcontextprotocol/client';
import { StdioClientTransport } from '@modelcontextprotocol/client/stdio';

const serverPath = process.env.NORIMO_MCP_BIN;
assert.ok(serverPath, 'NORIMO_MCP_BIN must name the norimo-mcp program');

const RECEIPT_TOOLS = ['register_receipts', 'list_receipts', 'get_receipt', 'delete_receipt',
  'update_receipt', 'summarize'];
const READ_ONLY_RECEIPT_TOOLS = ['list_receipts', 'get_receipt', 'summarize'];

function bakery(day) {
  return {
    store: { name: 'パン工房こむぎ', registrationNumber: null },
    transaction: { date: `2024-06-${day}`, time: '08:15' },
    items: [
      { name: 'クロワッサン', price: 220, quantity: 2, reducedTax: true, category: '食費' },
      { name: '紙袋', price: 10, quantity: 1, reducedTax: false, category: '日用品' },
    ],
    total: 450,
    payment: { method: '現金', amount: 450 },
    taxStyle: '内税',
  };
}

// One client connected to a fresh norimo-mcp on its own database.
async function connect(mode, args = []) {
  const dir = mkdtempSync(join(tmpdir(), 'norimo-mcp-v2-'));
  const transport = new StdioClientTransport({
    command: serverPath,
    args,
    env: { NORIMO_DB_PATH: join(dir, 'norimo.db') },
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk.toString(); });
  const client = new Client({ name: 'norimo-v2-e2e', version: '1.0.0' },
    { versionNegotiation: { mode } });
  const errors = [];
  client.onerror = (error) => { errors.push(error); };
  await client.connect(transport);
  return {
    client,
    errors,
    dir,
    stderr: () => stderr,
    async close() {
      await client.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The tool's JSON result from the text content, after checking that structuredContent (already
// checked against the output schema by the client) holds the same value: as it is, or wrapped
// in {member: value} (always, or only when the value is not an object).
async function callTool(client, name, args, wrap) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, JSON.stringify(result));
  const value = JSON.parse(result.content[0].text);
  const isObject = value !== null && typeof value === 'object' && !Array.isArray(value);
  if (wrap?.always) {
    // The wrapper may carry more beside the value (a receipt's tag).
    assert.deepEqual(result.structuredContent[wrap.member], value);
    return value;
  }
  const wrapped = wrap !== undefined && !isObject;
  assert.deepEqual(result.structuredContent, wrapped ? { [wrap.member]: value } : value);
  return value;
}

const RECEIPT = { member: 'receipt', always: true };
const GROUPS = { member: 'groups' };

const MODES = [
  { name: 'legacy', mode: 'legacy', era: 'legacy', version: '2025-11-25' },
  { name: 'auto', mode: 'auto', era: 'modern', version: '2026-07-28' },
  { name: 'pinned 2026-07-28', mode: { pin: '2026-07-28' }, era: 'modern', version: '2026-07-28' },
];

const listings = new Map();

for (const c of MODES) {
  describe(`SDK v2 client, ${c.name}`, () => {
    let session;
    before(async () => { session = await connect(c.mode); });
    after(async () => { await session?.close(); });

    test('connects in the expected era and names the server', () => {
      const { client } = session;
      assert.equal(client.getProtocolEra(), c.era);
      assert.equal(client.getNegotiatedProtocolVersion(), c.version);
      assert.deepEqual(client.getServerVersion(), { name: 'norimo', version: '0.1.2' });
      assert.deepEqual(client.getServerCapabilities().tools, { listChanged: false });
      if (c.era === 'modern') {
        const discovered = client.getDiscoverResult();
        assert.deepEqual(discovered.supportedVersions,
          ['2026-07-28', '2025-11-25', '2025-06-18', '2025-03-26', '2024-11-05']);
      }
    });

    test('lists the tools in the table order with their schemas', async () => {
      const { tools } = await session.client.listTools();
      const names = tools.map((t) => t.name);
      assert.deepEqual(names.slice(0, RECEIPT_TOOLS.length), RECEIPT_TOOLS);
      for (const tool of tools) {
        assert.equal(tool.inputSchema.type, 'object', tool.name);
        assert.equal(tool.outputSchema.type, 'object', tool.name);
      }
      listings.set(c.name, tools);
    });

    test('writes and reads receipts with structured content', async () => {
      const { client } = session;
      const registered = await callTool(client, 'register_receipts',
        { receipts: [bakery('01'), bakery('02')] });
      assert.deepEqual(registered.summary, { ok: 2, warning: 0, duplicate: 0, error: 0, okWithWarnings: 0 });
      const id = registered.results[0].id;
      const document = await callTool(client, 'get_receipt', { receipt_id: id }, RECEIPT);
      assert.equal(document.id, id);
      assert.equal(document.store.name, 'パン工房こむぎ');
      const listed = await callTool(client, 'list_receipts', { date_from: '2024-06-02' });
      assert.equal(listed.totalCount, 1);
      assert.equal(await callTool(client, 'get_receipt', { receipt_id: 'rcpt_none' }, RECEIPT),
        null);
      const groups = await callTool(client, 'summarize', { group_by: 'payment' }, GROUPS);
      assert.deepEqual(groups, [{ key: '現金', total: 900, count: 2 }]);
    });

    test('a refusal of the book is told first and is the tool error of these protocols', async () => {
      const result = await session.client.callTool({ name: 'delete_receipt',
        arguments: { receipt_id: 'rcpt_none' } });
      assert.equal(result.isError, true, JSON.stringify(result));
      assert.match(result.content[0].text, /^エラー: receipt rcpt_none が見つかりません \(not_found\)/);
      const value = JSON.parse(result.content[1].text);
      assert.equal(value.error.code, 'not_found');
      assert.deepEqual(result.structuredContent, value);
    });

    if (c.era === 'modern') {
      test('arguments that do not fit come back as a tool error the model can read', async () => {
        const result = await session.client.callTool({ name: 'list_receipts',
          arguments: { limit: 'ten' } });
        assert.equal(result.isError, true);
        assert.match(result.content[0].text, /list_receipts/);
        assert.match(result.content[0].text, /limit/);
        await assert.rejects(session.client.callTool({ name: 'no_such_tool', arguments: {} }),
          (error) => error instanceof ProtocolError && error.code === -32602);
      });
    }

    test('no client-side errors', () => {
      assert.deepEqual(session.errors.map(String), []);
    });
  });
}

test('both eras list the same tools', () => {
  const [legacy, ...others] = MODES.map((c) => listings.get(c.name));
  assert.ok(legacy);
  for (const other of others) assert.deepEqual(other, legacy);
});

describe('SDK v2 client, pinned 2026-07-28, read-only', () => {
  let session;
  before(async () => { session = await connect({ pin: '2026-07-28' }, ['--read-only']); });
  after(async () => { await session?.close(); });

  test('serves only the tools that change nothing', async () => {
    const { tools } = await session.client.listTools();
    for (const tool of tools) assert.equal(tool.annotations.readOnlyHint, true, tool.name);
    const names = tools.map((t) => t.name);
    assert.deepEqual(names.filter((n) => RECEIPT_TOOLS.includes(n)), READ_ONLY_RECEIPT_TOOLS);
    // No book at the path: the model is told so, and nothing is created there.
    const missing = await session.client.callTool({ name: 'get_receipt', arguments: { receipt_id: 'rcpt_x' } });
    assert.equal(missing.isError, true);
    assert.match(missing.content[0].text, /家計簿のデータベースが見つかりません/);
    assert.equal(existsSync(join(session.dir, 'norimo.db')), false);
    await assert.rejects(
      session.client.callTool({ name: 'register_receipts', arguments: { receipts: [bakery('03')] } }),
      (error) => error instanceof ProtocolError && error.code === -32602);
  });
});
