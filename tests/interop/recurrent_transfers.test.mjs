// Recurrent transfers through dhive, under -strict: the first execution
// comes in the block of the operation, the next ones a day apart; both
// find_recurrent_transfers forms list what is left; a transfer alice cannot
// pay any more fails and is counted; amount 0 removes one; refusals come in
// the chain's texts.
//
//   QUILLFIN_BINARY=../../build/quillfin node --test recurrent_transfers.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;
const kChainId = 'beeab0de00000000000000000000000000000000000000000000000000000000';
const kDay = 28800;  // blocks

let server;
let client;

before(async () => {
  server = await startServer(['-strict', '-block-time', '0']);
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1, chainId: kChainId });
});

after(() => server?.stop());

const recurrent = (to, amount, recurrence, executions, memo = 'rent') => client.broadcast.sendOperations(
  [['recurrent_transfer', { from: 'alice', to, amount, memo, recurrence, executions, extensions: [] }]],
  PrivateKey.fromString(server.keys.alice.activeWif));
const hbd = async (name) => (await client.database.getAccounts([name]))[0].hbd_balance;
const listed = () => client.call('condenser_api', 'find_recurrent_transfers', ['alice']);
async function generate(blocks) {
  for (let left = blocks; left > 0; left -= 10000) {
    await client.call('debug_node_api', 'debug_generate_blocks', ['', Math.min(left, 10000)]);
  }
}

test('a recurrent transfer pays at once, then every recurrence until done', async () => {
  await recurrent('bob', '5.000 HBD', 24, 3);
  await generate(1);  // the block of the operation
  assert.equal(await hbd('alice'), '95.000 HBD');
  assert.equal(await hbd('bob'), '55.000 HBD');
  const count = async () => (await client.database.getAccounts(['alice']))[0].open_recurrent_transfers;
  assert.equal(await count(), 1);
  const [legacy] = await listed();
  assert.deepEqual([legacy.to, legacy.amount, legacy.memo, legacy.recurrence, legacy.remaining_executions,
    legacy.consecutive_failures, legacy.pair_id], ['bob', '5.000 HBD', 'rent', 24, 2, 0, 0]);
  const found = await client.call('database_api', 'find_recurrent_transfers', { from: 'alice' });
  assert.deepEqual(found.recurrent_transfers[0].amount, { amount: '5000', precision: 3, nai: '@@000000013' });
  assert.equal(found.recurrent_transfers[0].trigger_date, legacy.trigger_date);

  await generate(kDay);
  assert.equal(await hbd('bob'), '60.000 HBD');
  await generate(kDay);
  assert.equal(await hbd('bob'), '65.000 HBD');
  assert.deepEqual(await listed(), []);
  assert.equal(await count(), 0);
  const history = await client.database.getAccountHistory('bob', -1, 20);
  assert.deepEqual(history.map(([, entry]) => entry.op).filter(([name]) => name === 'fill_recurrent_transfer')
    .map(([, body]) => body.remaining_executions), [2, 1, 0]);
  await generate(kDay);
  assert.equal(await hbd('bob'), '65.000 HBD');
});

test('an execution alice cannot pay fails and is counted; amount 0 removes it', async () => {
  await recurrent('bob', '50.000 HBD', 24, 5);
  await generate(1);
  assert.equal(await hbd('alice'), '35.000 HBD');
  await generate(kDay);
  const [failing] = await listed();
  assert.deepEqual([failing.consecutive_failures, failing.remaining_executions], [1, 3]);
  assert.equal(await hbd('alice'), '35.000 HBD');
  await recurrent('bob', '0.000 HBD', 24, 5);
  assert.deepEqual(await listed(), []);
});

test('recurrent transfers are refused in the chain texts', async () => {
  const refusals = [
    [['alice', '1.000 HBD', 24, 2], /Cannot set a transfer to yourself/],
    [['bob', '1.000 HBD', 23, 2], /Cannot set a transfer recurrence that is less than 24 hours/],
    [['bob', '1.000 HBD', 24, 1], /Executions must be at least 2/],
    [['bob', '1000.000 HBD', 24, 2],
      /Account does not have enough tokens for the first transfer, has 35.000 HBD needs 1000.000 HBD/],
    [['bob', '0.000 HBD', 24, 2], /Cannot create a recurrent transfer with 0 amount/],
    [['bob', '1.000 HBD', 24, 732], /Cannot set a transfer that would last for longer than 730 days/],
    [['nobody', '1.000 HBD', 24, 2], /Account nobody doesn't exist/],
  ];
  for (const [args, refusal] of refusals) {
    await assert.rejects(recurrent(...args), refusal, JSON.stringify(args));
  }
  assert.deepEqual(await listed(), []);
});
