// Escrow through dhive, under -strict: alice holds HBD and HIVE for bob with
// carol as agent; both approve and carol gets the fee; alice releases to bob
// before the expiration and bob to himself after it; an escrow left
// unratified comes back to alice in the block that passes its deadline;
// refusals (approving an escrow one is not agent of, a second approval, a
// release to oneself too early, a dispute before approval) come in the
// chain's texts.
//
//   QUILLFIN_BINARY=../../build/quillfin node --test escrow.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;
const kChainId = 'beeab0de00000000000000000000000000000000000000000000000000000000';
const kHour = 1200;  // blocks

let server;
let client;
const carol = PrivateKey.fromSeed('quillfin-escrow-agent-carol');

before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1, chainId: kChainId });
  const auth = { weight_threshold: 1, account_auths: [], key_auths: [[carol.createPublic('STM').toString(), 1]] };
  await client.broadcast.sendOperations([['account_create', {
    fee: '3.000 HIVE', creator: 'alice', new_account_name: 'carol', owner: auth, active: auth, posting: auth,
    memo_key: carol.createPublic('STM').toString(), json_metadata: '',
  }]], PrivateKey.fromString(server.keys.alice.activeWif));
});

after(() => server?.stop());

const keyOf = (name) => (name === 'carol' ? carol : PrivateKey.fromString(server.keys[name].activeWif));
const as = (name, op) => client.broadcast.sendOperations([op], keyOf(name));
const parties = (id) => ({ from: 'alice', to: 'bob', agent: 'carol', escrow_id: id });
const approve = (who, id, yes = true) => as(who, ['escrow_approve', { ...parties(id), who, approve: yes }]);
const release = (who, receiver, id, hbd, hive = '0.000 HIVE') =>
  as(who, ['escrow_release', { ...parties(id), who, receiver, hbd_amount: hbd, hive_amount: hive }]);
const accounts = async () => {
  const list = await client.database.getAccounts(['alice', 'bob', 'carol']);
  return Object.fromEntries(list.map((a) => [a.name, [a.balance, a.hbd_balance]]));
};
async function generate(blocks) {
  for (let left = blocks; left > 0; left -= 10000) {
    await client.call('debug_node_api', 'debug_generate_blocks', ['', Math.min(left, 10000)]);
  }
}
async function headPlus(seconds) {
  const props = await client.database.getDynamicGlobalProperties();
  return new Date(Date.parse(props.time + 'Z') + seconds * 1000).toISOString().slice(0, 19);
}
async function transfer(id, ratifyHours, expireHours) {
  await as('alice', ['escrow_transfer', {
    ...parties(id), hbd_amount: '10.000 HBD', hive_amount: '5.000 HIVE', fee: '1.000 HIVE',
    ratification_deadline: await headPlus(ratifyHours * 3600),
    escrow_expiration: await headPlus(expireHours * 3600), json_meta: '{}',
  }]);
}

test('an approved escrow pays the agent and releases by the chain rules', async () => {
  const start = await accounts();
  await transfer(1, 1, 48);
  const held = await client.call('condenser_api', 'get_escrow', ['alice', 1]);
  assert.deepEqual(
    [held.hbd_balance, held.hive_balance, held.pending_fee, held.to_approved, held.agent_approved, held.disputed],
    ['10.000 HBD', '5.000 HIVE', '1.000 HIVE', false, false, false]);
  assert.equal((await client.database.getAccounts(['alice']))[0].pending_transfers, 1);
  const found = await client.call('database_api', 'find_escrows', { from: 'alice' });
  assert.deepEqual(found.escrows.map((e) => [e.escrow_id, e.hbd_balance.amount]), [[1, '10000']]);

  await approve('bob', 1);
  await approve('carol', 1);
  const now = await accounts();
  assert.equal(now.carol[0], '1.000 HIVE');  // the fee, on a new account's empty balance
  assert.equal(now.alice[1], '90.000 HBD');

  await release('alice', 'bob', 1, '4.000 HBD');
  await generate(48 * kHour + 10);
  await release('bob', 'bob', 1, '6.000 HBD', '5.000 HIVE');
  assert.equal(await client.call('condenser_api', 'get_escrow', ['alice', 1]), null);
  const end = await accounts();
  assert.equal(end.bob[1], '60.000 HBD');
  assert.equal(end.bob[0], '255.000 HIVE');
  assert.equal(start.alice[0], '497.000 HIVE');  // after carol's creation fee
  assert.equal(end.alice[0], '491.000 HIVE');
});

test('an escrow left unratified comes back when its deadline passes', async () => {
  const start = await accounts();
  await transfer(2, 1, 48);
  await approve('bob', 2);
  const listed = await client.call('database_api', 'list_escrows',
    { start: [false, '', 0], limit: 10, order: 'by_ratification_deadline' });
  assert.deepEqual(listed.escrows.map((e) => [e.from, e.escrow_id, e.to_approved]), [['alice', 2, true]]);
  await generate(kHour + 5);
  assert.equal(await client.call('condenser_api', 'get_escrow', ['alice', 2]), null);
  assert.deepEqual(await accounts(), start);
  await assert.rejects(approve('carol', 2), /Escrow 2 of alice does not exist/);
});

test('escrow refusals come in the chain texts', async () => {
  await transfer(3, 1, 48);
  await assert.rejects(as('bob', ['escrow_approve', { ...parties(3), agent: 'bob', who: 'bob', approve: true }]),
    /Operation 'agent' \(bob\) does not match escrow 'agent' \(carol\)\./);
  await assert.rejects(as('bob', ['escrow_dispute', { ...parties(3), who: 'bob' }]),
    /Escrow for 'alice' is not fully approved\./);
  await approve('carol', 3);
  await generate(1);  // the same approval again is another transaction in the next block
  await assert.rejects(approve('carol', 3), /Account 'agent' \(carol\) has already approved the escrow\./);
  await approve('bob', 3);
  await assert.rejects(release('alice', 'alice', 3, '1.000 HBD'),
    /Only 'from' \(alice\) can release funds to 'to' \(bob\)\./);
  await assert.rejects(release('carol', 'bob', 3, '1.000 HBD'),
    /Only 'from' \(alice\) and 'to' \(bob\) can release funds from a non-disputed escrow/);
  await as('alice', ['escrow_dispute', { ...parties(3), who: 'alice' }]);
  await assert.rejects(release('bob', 'alice', 3, '1.000 HBD'),
    /Only 'agent' \(carol\) can release funds in a disputed escrow\./);
  await release('carol', 'alice', 3, '10.000 HBD', '5.000 HIVE');
  assert.equal(await client.call('condenser_api', 'get_escrow', ['alice', 3]), null);
  // Signed by someone else than `who`.
  await assert.rejects(
    client.broadcast.sendOperations([['escrow_approve', { ...parties(4), who: 'bob', approve: true }]], carol),
    /missing active authority of bob/i);
});
