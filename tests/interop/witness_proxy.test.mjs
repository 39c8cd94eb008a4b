// Witness proxies through dhive, under -strict: alice proxies her votes to
// bob, whose witness and proposal votes then weigh her shares with his;
// her own witness votes are cleared and she cannot vote while the proxy is
// set; a loop of proxies is refused; clearing the proxy gives her weight
// back to her.
//
//   QUILLFIN_BINARY=../../build/quillfin node --test witness_proxy.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;

let server;
let client;

before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1 });
});

after(() => server?.stop());

const active = (name) => PrivateKey.fromString(server.keys[name].activeWif);
const send = (ops, name) => client.broadcast.sendOperations(ops, active(name));
const initminerVotes = async () =>
  (await client.call('condenser_api', 'get_witness_by_account', ['initminer'])).votes;
const proxy = (account, to) => ['account_witness_proxy', { account, proxy: to }];
const vote = (account) => ['account_witness_vote', { account, witness: 'initminer', approve: true }];

test('proxied votes count for the proxy, and loops are refused', async () => {
  await send([vote('alice')], 'alice');
  assert.equal(await initminerVotes(), '5000000000000');
  await send([proxy('alice', 'bob')], 'alice');
  // Her own vote is gone; bob weighs nothing for initminer until he votes.
  assert.equal(await initminerVotes(), 0);
  const [alice] = await client.database.getAccounts(['alice']);
  assert.equal(alice.proxy, 'bob');
  assert.deepEqual(alice.witness_votes, []);
  await send([vote('bob')], 'bob');
  assert.equal(await initminerVotes(), '7500000000000');
  const ranked = await client.call('condenser_api', 'get_witnesses_by_vote', ['', 10]);
  assert.deepEqual(ranked.map((w) => [w.owner, w.votes]), [['initminer', '7500000000000']]);
  const votes = await client.call('database_api', 'list_witness_votes',
    { start: ['', ''], limit: 10, order: 'by_account_witness' });
  assert.deepEqual(votes.votes.map((v) => v.account), ['bob']);

  const note = ['custom_json', { required_auths: ['alice'], required_posting_auths: [], id: 'note', json: '{}' }];
  await assert.rejects(send([note, vote('alice')], 'alice'),
    /A proxy is currently set, please clear the proxy before voting for a witness\./);
  await assert.rejects(send([proxy('bob', 'alice')], 'bob'), /This proxy would create a proxy loop\./);
  await assert.rejects(send([note, proxy('alice', 'bob')], 'alice'), /Proxy must change\./);
  await assert.rejects(send([proxy('alice', 'alice')], 'alice'), /Cannot proxy to self/);

  await send([proxy('alice', '')], 'alice');
  assert.equal(await initminerVotes(), '2500000000000');
  assert.equal((await client.database.getAccounts(['alice']))[0].proxy, '');
});
