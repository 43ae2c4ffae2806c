// norimo-mcp spoken to line by line over its pipes, without an SDK: server/discover before and
// after the handshake, versions it does not speak, stateless requests without their metadata,
// both eras mixed on one process, and the JSON Schema 2020-12 reading of every tool schema
// (checked with Ajv's 2020-12 build, which also resolves every `$ref`).
//
// Run: NORIMO_MCP_BIN=/path/to/norimo-mcp node --test raw_protocol.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import Ajv2020 from 'ajv/dist/2020.js';

const serverPath = process.env.NORIMO_MCP_BIN;
assert.ok(serverPath, 'NORIMO_MCP_BIN must name the norimo-mcp program');

const SUPPORTED = ['2026-07-28', '2025-11-25', '2025-06-18', '2025-03-26', '2024-11-05'];
const SERVER_INFO = { name: 'norimo', version: '0.1.2' };
const META = {
  'io.modelcontextprotocol/protocolVersion': '2026-07-28',
  'io.modelcontextprotocol/clientCapabilities': {},
  'io.modelcontextprotocol/clientInfo': { name: 'raw', version: '1' },
};

// One norimo-mcp process: send() writes lines, replies() reads the answers to n requests.
class Server {
  constructor(args = []) {
    this.dir = mkdtempSync(join(tmpdir(), 'norimo-mcp-raw-'));
    this.child = spawn(serverPath, args, {
      env: { PATH: process.env.PATH, NORIMO_DB_PATH: join(this.dir, 'norimo.db') },
      stdio: ['pipe', 'pipe', 'ignore'],
    });
    this.lines = [];
    this.waiting = null;
    let buffer = '';
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => {
      buffer += chunk;
      for (let end; (end = buffer.indexOf('\n')) >= 0;) {
        this.lines.push(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
      }
      this.waiting?.();
    });
  }

  send(...messages) {
    for (const m of messages) this.child.stdin.write((typeof m === 'string' ? m : JSON.stringify(m)) + '\n');
  }

  async replies(count) {
    while (this.lines.length < count) await new Promise((resolve) => { this.waiting = resolve; });
    return this.lines.splice(0, count).map((line) => JSON.parse(line));
  }

  async ask(message) {
    this.send(message);
    return (await this.replies(1))[0];
  }

  async close() {
    this.child.stdin.end();
    await new Promise((resolve) => this.child.once('exit', resolve));
    rmSync(this.dir, { recursive: true, force: true });
  }
}

const discovery = {
  resultType: 'complete',
  supportedVersions: SUPPORTED,
  capabilities: { tools: { listChanged: false } },
  ttlMs: 3600000,
  cacheScope: 'public',
  _meta: { 'io.modelcontextprotocol/serverInfo': SERVER_INFO },
};

let server;
before(() => { server = new Server(); });
after(async () => { await server.close(); });

test('server/discover answers before and after the handshake', async () => {
  const first = await server.ask({ jsonrpc: '2.0', id: 'd1', method: 'server/discover', params: { _meta: META } });
  assert.deepEqual(first, { jsonrpc: '2.0', id: 'd1', result: discovery });
  const init = await server.ask({ jsonrpc: '2.0', id: 1, method: 'initialize',
    params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } });
  assert.equal(init.result.protocolVersion, '2025-11-25');
  assert.deepEqual(init.result.serverInfo, SERVER_INFO);
  server.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
  const second = await server.ask({ jsonrpc: '2.0', id: 'd2', method: 'server/discover', params: { _meta: META } });
  assert.deepEqual(second.result, discovery);
});

test('a version it does not speak is refused with the versions it does', async () => {
  for (const [method, params] of [
    ['server/discover', {}],
    ['tools/list', {}],
    ['tools/call', { name: 'get_receipt', arguments: { receipt_id: 'x' } }],
  ]) {
    const reply = await server.ask({ jsonrpc: '2.0', id: 7, method,
      params: { ...params, _meta: { ...META, 'io.modelcontextprotocol/protocolVersion': '2027-01-01' } } });
    assert.equal(reply.id, 7, method);
    assert.equal(reply.error.code, -32022, method);
    assert.match(reply.error.message, /^Unsupported protocol version/);
    assert.deepEqual(reply.error.data, { supported: SUPPORTED, requested: '2027-01-01' }, method);
  }
});

test('a stateless request without its metadata is invalid params', async () => {
  const cases = [
    ['server/discover without _meta', { jsonrpc: '2.0', id: 1, method: 'server/discover' }],
    ['tools/list without capabilities', { jsonrpc: '2.0', id: 2, method: 'tools/list',
      params: { _meta: { 'io.modelcontextprotocol/protocolVersion': '2026-07-28' } } }],
    ['tools/call with capabilities but no version', { jsonrpc: '2.0', id: 3, method: 'tools/call',
      params: { name: 'get_receipt', arguments: { receipt_id: 'x' },
        _meta: { 'io.modelcontextprotocol/clientCapabilities': {} } } }],
  ];
  for (const [name, message] of cases) {
    const reply = await server.ask(message);
    assert.equal(reply.id, message.id, name);
    assert.equal(reply.error.code, -32602, name);
    assert.match(reply.error.message, /io\.modelcontextprotocol\//, name);
  }
});

test('both eras mixed on one process, each answered in its own', async () => {
  const mixed = new Server();
  try {
    mixed.send(
      { jsonrpc: '2.0', id: 1, method: 'tools/list', params: { _meta: META } },
      { jsonrpc: '2.0', id: 2, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {} } },
      { jsonrpc: '2.0', method: 'notifications/initialized' },
      { jsonrpc: '2.0', id: 3, method: 'tools/list' },
      { jsonrpc: '2.0', id: 4, method: 'tools/call', params: { name: 'get_receipt', arguments: { receipt_id: 'r' }, _meta: META } },
      { jsonrpc: '2.0', id: 5, method: 'tools/call', params: { name: 'get_receipt', arguments: { receipt_id: 'r' } } },
      { jsonrpc: '2.0', id: 6, method: 'ping', params: { _meta: META } },
      { jsonrpc: '2.0', id: 7, method: 'ping' },
      'not json',
      { jsonrpc: '2.0', id: 8, method: 'tools/list', params: { _meta: META } },
    );
    const [modernList, init, legacyList, modernCall, legacyCall, modernPing, legacyPing, parseError, again] =
      await mixed.replies(9);
    assert.deepEqual([modernList, init, legacyList, modernCall, legacyCall, modernPing, legacyPing, again]
      .map((r) => r.id), [1, 2, 3, 4, 5, 6, 7, 8]);
    assert.equal(modernList.result.resultType, 'complete');
    assert.equal(modernList.result.ttlMs, 3600000);
    assert.equal(modernList.result.cacheScope, 'public');
    assert.deepEqual(modernList.result._meta, { 'io.modelcontextprotocol/serverInfo': SERVER_INFO });
    assert.equal(init.result.protocolVersion, '2025-06-18');
    assert.deepEqual(Object.keys(legacyList.result), ['tools']);
    assert.deepEqual(legacyList.result.tools, modernList.result.tools);
    assert.deepEqual(again.result, modernList.result);
    assert.equal(modernCall.result.resultType, 'complete');
    // A read before the book exists is the tool's own error in either era (it creates nothing).
    assert.equal(modernCall.result.isError, true);
    assert.match(modernCall.result.content[0].text, /家計簿のデータベースが見つかりません/);
    assert.deepEqual(modernCall.result._meta, { 'io.modelcontextprotocol/serverInfo': SERVER_INFO });
    assert.equal(legacyCall.result.resultType, undefined);
    assert.equal(legacyCall.result._meta, undefined);
    assert.equal(legacyCall.result.isError, true);
    assert.deepEqual(legacyCall.result.content, modernCall.result.content);
    assert.equal(modernPing.error.code, -32601);
    assert.deepEqual(legacyPing.result, {});
    assert.equal(parseError.error.code, -32700);
  } finally {
    await mixed.close();
  }
});

test('every tool schema is valid JSON Schema 2020-12 and its references resolve', async () => {
  const reply = await server.ask({ jsonrpc: '2.0', id: 'l', method: 'tools/list', params: { _meta: META } });
  const ajv = new Ajv2020({ strict: true, strictTypes: false, allowUnionTypes: true, validateFormats: false });
  let schemas = 0;
  for (const tool of reply.result.tools) {
    for (const [which, schema] of [['input', tool.inputSchema], ['output', tool.outputSchema]]) {
      if (schema === undefined) continue;
      assert.equal(schema.$schema, undefined, `${tool.name} ${which}: the default dialect is 2020-12`);
      assert.ok(ajv.validateSchema(schema), `${tool.name} ${which}: ${ajv.errorsText(ajv.errors)}`);
      assert.doesNotThrow(() => ajv.compile(schema), `${tool.name} ${which}`);
      schemas += 1;
    }
  }
  assert.ok(schemas > 0);
  // The receipt and the patch: what a client checks registrations and updates against.
  const byName = Object.fromEntries(reply.result.tools.map((t) => [t.name, t]));
  const receipts = ajv.compile(byName.register_receipts.inputSchema);
  const receipt = {
    store: { name: 'パン工房こむぎ', registrationNumber: null },
    transaction: { date: '2024-06-01', time: '08:15' },
    items: [{ name: 'クロワッサン', price: 220, quantity: 2, reducedTax: true, category: '食費' }],
    total: 440,
    payment: { method: '現金', amount: 440 },
    taxStyle: '内税',
  };
  assert.ok(receipts({ receipts: [receipt] }), ajv.errorsText(receipts.errors));
  assert.equal(receipts({ receipts: 'none' }), false);
  const update = ajv.compile(byName.update_receipt.inputSchema);
  assert.ok(update({ receipt_id: 'rcpt_x', patch: { note: 'メモ' } }), ajv.errorsText(update.errors));
  assert.equal(update({ receipt_id: 'rcpt_x', patch: [] }), false);
});
