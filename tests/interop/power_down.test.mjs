// What waits for the chain's time, through dhive against a -strict server:
// a power-down pays its first installment a week of generated blocks later
// (a route takes its share; fill_vesting_withdraw in the block and in the
// history), and a savings withdrawal waits three days in the savings lists
// while a second one is cancelled.
//
// Starts the built server itself (QUILLFIN_BINARY), for example:
//   QUILLFIN_BINARY=../../build/quillfin node --test power_down.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;
const kChainId = 'beeab0de00000000000000000000000000000000000000000000000000000000';

let server;
let client;

before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1, chainId: kChainId });
});

after(() => server?.stop());

const active = (name) => PrivateKey.fromString(server.keys[name].activeWif);
const account = async (name) => (await client.database.getAccounts([name]))[0];
const units = (text) => Math.round(parseFloat(text) * 1000);
const generate = (n) => client.call('debug_node_api', 'debug_generate_blocks', [n]);

test('a week of generated blocks pays one power-down installment, split by its route', async () => {
  await client.broadcast.sendOperations([['set_withdraw_vesting_route',
    { from_account: 'alice', to_account: 'bob', percent: 5000, auto_vest: true }]], active('alice'));
  const routes = await client.database.call('get_withdraw_routes', ['bob', 'incoming']);
  assert.deepEqual(routes, [{ from_account: 'alice', to_account: 'bob', percent: 5000, auto_vest: true }]);

  const aliceBefore = await account('alice');
  const bobBefore = await account('bob');
  await client.broadcast.sendOperations([['withdraw_vesting',
    { account: 'alice', vesting_shares: '1300.000000 VESTS' }]], active('alice'));
  let alice = await account('alice');
  assert.equal(alice.vesting_withdraw_rate, '100.000000 VESTS');
  assert.equal(alice.to_withdraw, 1300000000);
  assert.equal(alice.withdrawn, 0);

  // 201,600 blocks of 3 s are seven days; the producer may add one.
  const head = await generate(201600);
  alice = await account('alice');
  const bob = await account('bob');
  // 50 VESTS vested to bob, 50 VESTS paid to alice as 0.025 HIVE.
  assert.equal(units(alice.balance) - units(aliceBefore.balance), 25);
  assert.equal(parseFloat(alice.vesting_shares), parseFloat(aliceBefore.vesting_shares) - 100);
  assert.equal(parseFloat(bob.vesting_shares), parseFloat(bobBefore.vesting_shares) + 50);
  assert.equal(alice.withdrawn, 100000000);
  assert.equal(aliceBefore.next_vesting_withdrawal, '1969-12-31T23:59:59');
  // The next installment is a week after this one, at most a block ago.
  const props = await client.database.getDynamicGlobalProperties();
  const ahead = Date.parse(`${alice.next_vesting_withdrawal}Z`) - Date.parse(`${props.time}Z`);
  assert.ok(ahead > (7 * 86400 - 9) * 1000 && ahead <= 7 * 86400 * 1000, `${ahead}`);

  // The installment's virtual operations, in the last generated block (or
  // the one before, when the producer stepped in first).
  const ops = [
    ...await client.database.call('get_ops_in_block', [head - 1, true]),
    ...await client.database.call('get_ops_in_block', [head, true]),
  ];
  const fills = ops.filter((o) => o.op[0] === 'fill_vesting_withdraw').map((o) => o.op[1]);
  assert.deepEqual(fills, [
    { from_account: 'alice', to_account: 'bob', withdrawn: '50.000000 VESTS', deposited: '50.000000 VESTS' },
    { from_account: 'alice', to_account: 'alice', withdrawn: '50.000000 VESTS', deposited: '0.025 HIVE' },
  ]);
  // And in alice's history, as account history lists virtual operations.
  const history = await client.database.call('get_account_history', ['alice', -1, 10]);
  assert.ok(history.some(([, entry]) => entry.op[0] === 'fill_vesting_withdraw'),
    JSON.stringify(history.map(([, e]) => e.op[0])));
});

test('a savings withdrawal waits three days in the savings lists; a cancelled one goes back', async () => {
  await client.broadcast.sendOperations([['transfer_to_savings',
    { from: 'alice', to: 'alice', amount: '10.000 HIVE', memo: '' }]], active('alice'));
  await client.broadcast.sendOperations([
    ['transfer_from_savings', { from: 'alice', request_id: 1, to: 'bob', amount: '4.000 HIVE', memo: 'paid' }],
    ['transfer_from_savings', { from: 'alice', request_id: 2, to: 'bob', amount: '1.000 HIVE', memo: 'kept' }],
  ], active('alice'));
  const bobBefore = await account('bob');

  let pending = await client.database.call('get_savings_withdraw_from', ['alice']);
  assert.deepEqual(pending.map((w) => [w.request_id, w.to, w.amount, w.memo]),
    [[1, 'bob', '4.000 HIVE', 'paid'], [2, 'bob', '1.000 HIVE', 'kept']]);
  assert.equal((await client.database.call('get_savings_withdraw_to', ['bob'])).length, 2);
  const found = await client.call('database_api', 'find_savings_withdrawals', { account: 'alice' });
  assert.deepEqual(found.withdrawals[0].amount, { amount: '4000', precision: 3, nai: '@@000000021' });
  assert.equal((await account('alice')).savings_withdraw_requests, 2);

  await client.broadcast.sendOperations([['cancel_transfer_from_savings',
    { from: 'alice', request_id: 2 }]], active('alice'));
  assert.equal((await account('alice')).savings_balance, '6.000 HIVE');
  const listed = await client.call('database_api', 'list_savings_withdrawals',
    { start: ['alice', 0], limit: 10, order: 'by_from_id' });
  assert.deepEqual(listed.withdrawals.map((w) => w.request_id), [1]);
  // Paid three days after the request, in the block that reaches that time.
  const complete = Date.parse(`${listed.withdrawals[0].complete}Z`);
  const props = await client.database.getDynamicGlobalProperties();
  const left = (complete - Date.parse(`${props.time}Z`)) / 3000;
  assert.ok(left > 86390 && left <= 86400, `${left}`);

  // Two blocks short it still waits (the producer may add one meanwhile).
  await generate(left - 2);
  assert.equal((await account('bob')).balance, bobBefore.balance);
  assert.equal((await client.database.call('get_savings_withdraw_from', ['alice'])).length, 1);
  await generate(3);
  assert.equal(units((await account('bob')).balance) - units(bobBefore.balance), 4000);
  assert.deepEqual(await client.database.call('get_savings_withdraw_from', ['alice']), []);
  assert.deepEqual(await client.database.call('get_savings_withdraw_to', ['bob']), []);
  assert.equal((await account('alice')).savings_balance, '6.000 HIVE');
  assert.equal((await account('alice')).savings_withdraw_requests, 0);
});
