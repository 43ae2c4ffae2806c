// What the SDK client tests share: a client of norimo-mcp over stdio on a given book, and a tool
// call whose JSON result is checked against its structuredContent (which the SDK has already
// checked against the tool's output schema).
import assert from 'node:assert/strict';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

/** A connected client of the norimo-mcp at `serverPath` on the book at `dbPath`. */
export async function connectClient({ serverPath, dbPath, name, args = [], env = {} }) {
  const transport = new StdioClientTransport({
    command: serverPath,
    args,
    env: { NORIMO_DB_PATH: dbPath, ...env },
    stderr: 'pipe',
  });
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(transport);
  return client;
}

/**
 * The tool's JSON result, after checking that structuredContent agrees with the text. A refusal
 * of the book is told first (「エラー: 」) and, for a client of this protocol version, is the
 * tool's error (isError) unless a batch registered some of its receipts.
 */
export async function callTool(client, name, args, wrapMember) {
  const result = await client.callTool({ name, arguments: args });
  const refused = result.content[0]?.type === 'text' && result.content[0].text.startsWith('エラー: ');
  const value = JSON.parse(result.content[refused ? 1 : 0].text);
  const wholeRefusal = refused && !(value?.results ?? []).some((r) => r.status !== 'error');
  assert.equal(result.isError, wholeRefusal, JSON.stringify(result));
  assert.deepEqual(result.structuredContent,
    wrapMember && Array.isArray(value) ? { [wrapMember]: value } : value);
  return value;
}
