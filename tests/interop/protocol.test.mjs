// JSON-RPC as client libraries speak it, against a running quillfin server:
// dhive and hive-tx read an error's data as a Hive node sends it (dhive makes
// its message from the first stack frame's format and data), and batches
// (which neither library sends, but Python and Go clients and indexers do)
// answer each call in order: reads, bad calls, calls without id, and
// transfers signed with dhive and broadcast in one batch.
//
// Starts the built server itself (quillfin_server.mjs), in memory mode.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { callRPC, config } from 'hive-tx';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey, cryptoUtils } = dhive;

let server;
let client;
before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1 });
  config.nodes = [server.url];
});
after(() => server?.stop());

async function post(body) {
  const res = await fetch(server.url, { method: 'POST', body: typeof body === 'string' ? body : JSON.stringify(body) });
  const text = await res.text();
  return { status: res.status, text, json: text ? JSON.parse(text) : undefined };
}

const call = (method, params, id) => ({ jsonrpc: '2.0', method, params, id });

test('dhive builds its message for an unknown method from the error data', async () => {
  await assert.rejects(client.call('condenser_api', 'i_like_turtles'), (err) => {
    assert.equal(err.name, 'RPCError');
    assert.equal(err.message, 'method_itr != api_itr->second.end(): Could not find method i_like_turtles');
    assert.equal(err.jse_info.code, 10);
    assert.equal(err.jse_info.name, 'assert_exception');
    return true;
  });
  await assert.rejects(client.call('turtle_api', 'get_shell'), {
    message: 'api_itr != _registered_apis.end(): Could not find API turtle_api',
  });
  // Where no Hive text is known, dhive shows our message, as before.
  await assert.rejects(client.call('condenser_api', 'get_accounts', ['alice']), {
    message: 'Invalid parameters',
  });
});

test('hive-tx keeps the code, message and data of an error', async () => {
  await assert.rejects(callRPC('condenser_api.i_like_turtles', []), (err) => {
    assert.equal(err.name, 'RPCError');
    assert.equal(err.code, -32601);
    assert.equal(err.message, 'Method not found: condenser_api.i_like_turtles');
    assert.equal(err.data.name, 'assert_exception');
    assert.deepEqual(err.data.stack[0].data, { method: 'i_like_turtles' });
    assert.equal(typeof err.data.stack[0].context.timestamp, 'string');
    return true;
  });
  // And reads a plain answer as before.
  assert.equal(await callRPC('condenser_api.get_hardfork_version', []), '1.28.6');
});

test('batches of 1 and 100 calls answer every call in order', async () => {
  for (const size of [1, 100]) {
    const calls = Array.from({ length: size }, (_, i) =>
      i % 2 ? call('condenser_api.get_accounts', [['alice']], `s${i}`) : call('condenser_api.get_hardfork_version', [], i));
    const { status, json } = await post(calls);
    assert.equal(status, 200);
    assert.equal(json.length, size);
    json.forEach((answer, i) => {
      assert.equal(answer.id, calls[i].id);
      if (i % 2) assert.equal(answer.result[0].name, 'alice');
      else assert.equal(answer.result, '1.28.6');
    });
  }
});

test('a batch mixing good and bad calls answers each on its own', async () => {
  const { json } = await post([
    call('condenser_api.get_hardfork_version', [], 1),
    42,
    { jsonrpc: '2.0', method: 'condenser_api.get_hardfork_version' },
    call('condenser_api.no_such_method', [], 2),
    { jsonrpc: '1.0', method: 'condenser_api.get_hardfork_version', id: 3 },
    call('condenser_api.get_accounts', 'alice', 4),
    call('condenser_api.get_account_count', [], { not: 'an id' }),
    call('condenser_api.get_account_count', [], 5),
  ]);
  assert.deepEqual(json.map((a) => [a.id, a.error?.code ?? 'ok']), [
    [1, 'ok'], [null, -32600], [2, -32601], [null, -32600], [4, -32602], [null, -32600], [5, 'ok'],
  ]);
  assert.equal(json[1].error.message, 'Invalid Request: not a call object');
  assert.equal(json[3].error.message, 'Invalid Request: jsonrpc must be "2.0"');
  assert.equal(json[5].error.message, 'Invalid Request: id must be a text, a number or null');

  // Only calls without id: no answer at all.
  const quiet = await post([{ jsonrpc: '2.0', method: 'condenser_api.get_hardfork_version' }]);
  assert.equal(quiet.status, 204);
  assert.equal(quiet.text, '');
  // Over the limit: one refusal for the whole batch.
  const many = await post(Array.from({ length: 1001 }, (_, i) => call('condenser_api.get_hardfork_version', [], i)));
  assert.equal(many.json.error.code, -32600);
  assert.equal(many.json.error.message, 'Invalid Request: a batch of 1001 calls is over the limit of 1000');
});

test('transfers signed with dhive broadcast in one batch', async () => {
  const props = await client.database.getDynamicGlobalProperties();
  const header = {
    ref_block_num: props.head_block_number & 0xffff,
    ref_block_prefix: Buffer.from(props.head_block_id, 'hex').readUInt32LE(4),
    expiration: new Date(Date.now() + 600000).toISOString().slice(0, -5),
    extensions: [],
  };
  const key = PrivateKey.fromString(server.keys.alice.activeWif);
  const transfer = (memo) => cryptoUtils.signTransaction(
    { ...header, operations: [['transfer', { from: 'alice', to: 'bob', amount: '1.000 HIVE', memo }]] },
    [key], client.chainId);
  const first = transfer('batch one');
  const second = transfer('batch two');
  const [before] = await client.database.getAccounts(['bob']);
  const { json } = await post([
    call('condenser_api.broadcast_transaction_synchronous', [first], 'a'),
    call('condenser_api.get_hardfork_version', [], 'b'),
    call('condenser_api.broadcast_transaction_synchronous', [second], 'c'),
    // Sent again: refused as a duplicate, on its own.
    call('condenser_api.broadcast_transaction_synchronous', [first], 'd'),
  ]);
  assert.deepEqual(json.map((a) => a.id), ['a', 'b', 'c', 'd']);
  assert.equal(json[0].result.id, cryptoUtils.generateTrxId(first));
  assert.equal(json[1].result, '1.28.6');
  assert.equal(json[2].result.id, cryptoUtils.generateTrxId(second));
  assert.ok(json[3].error, JSON.stringify(json[3]));
  const [after] = await client.database.getAccounts(['bob']);
  assert.equal(parseFloat(after.balance) - parseFloat(before.balance), 2);
});
