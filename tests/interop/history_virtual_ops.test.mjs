// Virtual operations through dhive, under -strict: two savings withdrawals
// signed by alice are paid three days of generated blocks later; dhive's
// history helper, with its bitmask filter, finds the two fills in bob's and
// alice's histories numbered after the requests, get_ops_in_block lists them
// in their block, and account_history_api.enum_virtual_ops pages through
// them one at a time by the next operation it names.
//
// Starts the built server itself (QUILLFIN_BINARY), for example:
//   QUILLFIN_BINARY=../../build/quillfin node --test history_virtual_ops.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;
const { makeBitMaskFilter, operationOrders } = dhive.utils;
const kChainId = 'beeab0de00000000000000000000000000000000000000000000000000000000';
const kZeros = '0000000000000000000000000000000000000000';

let server;
let client;
let paid;  // the block that paid the withdrawals

before(async () => {
  server = await startServer(['-strict', '-block-time', '0']);
  client = new Client(server.url, { timeout: 10000, failoverThreshold: 1, chainId: kChainId });
  const active = PrivateKey.fromString(server.keys.alice.activeWif);
  await client.broadcast.sendOperations([
    ['transfer_to_savings', { from: 'alice', to: 'alice', amount: '10.000 HIVE', memo: '' }],
  ], active);
  await client.broadcast.sendOperations([
    ['transfer_from_savings', { from: 'alice', request_id: 1, to: 'bob', amount: '3.000 HIVE', memo: 'one' }],
    ['transfer_from_savings', { from: 'alice', request_id: 2, to: 'bob', amount: '2.000 HIVE', memo: 'two' }],
  ], active);
  // Three days of blocks, and a few more so that the paying block is
  // irreversible.
  await client.call('debug_node_api', 'debug_generate_blocks', ['', 86420]);
});

after(() => server?.stop());

test('dhive reads the fills with a history filter, numbered after the requests', async () => {
  const fills = await client.database.getAccountHistory('bob', -1, 10,
    makeBitMaskFilter([operationOrders.fill_transfer_from_savings]));
  assert.equal(fills.length, 2);
  const requests = await client.database.getAccountHistory('bob', -1, 10,
    makeBitMaskFilter([operationOrders.transfer_from_savings]));
  assert.equal(requests.length, 2);
  assert.equal(fills[0][0], requests[1][0] + 1);
  assert.equal(fills[1][0], requests[1][0] + 2);
  const [, first] = fills[0];
  paid = first.block;
  // Requested while the head was one block short of the request's block, so
  // due three days after that head: 86,399 blocks on.
  assert.equal(first.block, requests[0][1].block + 86399);
  assert.deepEqual(first.op, ['fill_transfer_from_savings',
    { amount: '3.000 HIVE', from: 'alice', memo: 'one', request_id: 1, to: 'bob' }]);
  assert.equal(first.virtual_op, true);
  assert.equal(first.trx_id, kZeros);
  assert.equal(first.trx_in_block, 4294967295);
  assert.deepEqual(fills.map(([, e]) => e.op_in_trx), [1, 2]);

  // The same in alice's history; both kinds at once give all four.
  const alices = await client.database.getAccountHistory('alice', -1, 10,
    makeBitMaskFilter([operationOrders.transfer_from_savings, operationOrders.fill_transfer_from_savings]));
  assert.deepEqual(alices.map(([, e]) => e.op[0]),
    ['transfer_from_savings', 'transfer_from_savings', 'fill_transfer_from_savings', 'fill_transfer_from_savings']);

  // account_history_api gives every entry its operation id as a text.
  const appbase = await client.call('account_history_api', 'get_account_history',
    { account: 'bob', start: -1, limit: 1 });
  const [, newest] = appbase.history[0];
  assert.equal(newest.op.type, 'fill_transfer_from_savings_operation');
  assert.equal(BigInt(newest.operation_id), (BigInt(paid) << 32n) | 1n);
});

test('get_ops_in_block lists the fills of their block', async () => {
  const ops = await client.database.getOperations(paid, true);
  assert.deepEqual(ops.map((o) => [o.op[0], o.op[1].request_id, o.virtual_op]),
    [['fill_transfer_from_savings', 1, true], ['fill_transfer_from_savings', 2, true],
      ['producer_reward', undefined, true]]);
});

test('enum_virtual_ops pages one operation at a time', async () => {
  const range = { block_range_begin: paid - 100, block_range_end: paid + 1 };
  // Only the fills: every block also has its producer_reward.
  const fills = { ...range, filter: 1 << 9 };
  const seen = [];
  let page = await client.call('account_history_api', 'enum_virtual_ops', { ...fills, limit: 1 });
  seen.push(...page.ops);
  assert.equal(page.next_block_range_begin, paid);
  assert.notEqual(page.next_operation_begin, '0');
  page = await client.call('account_history_api', 'enum_virtual_ops',
    { ...fills, limit: 1, operation_begin: page.next_operation_begin });
  seen.push(...page.ops);
  assert.equal(page.next_block_range_begin, paid + 1);
  assert.equal(page.next_operation_begin, '0');
  assert.deepEqual(seen.map((o) => o.op.value.request_id), [1, 2]);
  assert.deepEqual(seen[0].op.value.amount, { amount: '3000', precision: 3, nai: '@@000000021' });

  // The filter is the virtual-operation mask: fill_transfer_from_savings is
  // its bit 9, producer_reward its bit 14.
  const kept = await client.call('account_history_api', 'enum_virtual_ops', { ...range, filter: 1 << 9 });
  assert.equal(kept.ops.length, 2);
  const rewards = await client.call('account_history_api', 'enum_virtual_ops', { ...range, filter: 1 << 14 });
  assert.equal(rewards.ops.length, 101);
  assert.ok(rewards.ops.every((o) => o.op.type === 'producer_reward_operation'));
});
