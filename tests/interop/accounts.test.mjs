// dhive (the Hive JavaScript client library) reading accounts from a running
// quillfin server: the account view, its authorities and keys as dhive reads
// them, resource credits, and key references.
//
// Starts the built server itself (QUILLFIN_BINARY), for example:
//   QUILLFIN_BINARY=../../build/quillfin node --test accounts.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, Asset, PublicKey } = dhive;

const kViewMembers = [
  'name', 'voting_power', 'voting_manabar', 'last_vote_time', 'balance', 'hbd_balance',
  'vesting_shares', 'created', 'savings_balance', 'savings_hbd_balance', 'post_count', 'reputation',
  'reward_hive_balance', 'reward_hbd_balance', 'reward_vesting_balance', 'reward_vesting_hive',
  'delegated_vesting_shares', 'received_vesting_shares', 'vesting_withdraw_rate',
  'next_vesting_withdrawal', 'owner', 'active', 'posting', 'memo_key',
];

let server;
let client;
let printed;  // alice's keys as the start-up listing shows them

before(async () => {
  server = await startServer();
  printed = server.keys.alice;
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1 });
});

after(() => server?.stop());

test('getAccounts reads alice with her balances, keys and the full view', async () => {
  const accounts = await client.database.getAccounts(['alice']);
  assert.equal(accounts.length, 1);
  const alice = accounts[0];
  assert.deepEqual(Object.keys(alice), kViewMembers);
  assert.equal(alice.name, 'alice');
  assert.equal(alice.balance, '500.000 HIVE');
  assert.equal(alice.hbd_balance, '100.000 HBD');
  assert.equal(alice.vesting_shares, '5000000.000000 VESTS');
  assert.equal(alice.savings_balance, '0.000 HIVE');
  assert.equal(alice.savings_hbd_balance, '0.000 HBD');
  assert.equal(alice.reputation, '1000000000000');
  const balance = Asset.from(alice.balance);
  assert.equal(balance.amount, 500);
  assert.equal(balance.symbol, 'HIVE');
  assert.equal(Asset.from(alice.hbd_balance).symbol, 'HBD');

  assert.equal(alice.active.key_auths[0][0], printed.active);
  assert.equal(alice.owner.key_auths[0][0], printed.active);
  assert.equal(alice.posting.key_auths[0][0], printed.posting);
  assert.equal(alice.memo_key, printed.active);
  for (const role of ['owner', 'active', 'posting']) {
    const auth = alice[role];
    assert.equal(auth.weight_threshold, 1, role);
    assert.deepEqual(auth.account_auths, [], role);
    assert.equal(auth.key_auths.length, 1, role);
    assert.equal(auth.key_auths[0][1], 1, role);
    // dhive reads the key text back to the same key.
    assert.equal(PublicKey.fromString(auth.key_auths[0][0]).toString(), auth.key_auths[0][0], role);
  }

  const text = JSON.stringify(accounts);
  assert.ok(!text.includes(printed.activeWif), 'the active private key is not answered');
  assert.ok(!text.includes(printed.postingWif), 'the posting private key is not answered');
});

test('an unknown name gets the default view', async () => {
  const [nobody] = await client.database.getAccounts(['nobody']);
  assert.equal(nobody.name, 'nobody');
  assert.equal(nobody.balance, '100.000 HIVE');
  assert.equal(nobody.hbd_balance, '10.000 HBD');
  assert.equal(nobody.active.key_auths[0][0], 'STM5kQ1uy2CGNSwibSeYyLELWFng3HTyYVSsQd4Bjd4sWfqgKgtgJ');
  assert.equal(nobody.posting.key_auths[0][0], 'STM8Ep2rQp1wPzBPE2tS7tfcvU2JpbnkeyhfsYB1Jcnz7S2w8H9Q3');
});

// dhive's voting-mana helper (getVPMana) is left out: it needs the
// withdrawal members to_withdraw and withdrawn, which the account view does
// not carry.
test('resource-credit mana as dhive computes it', async () => {
  const [rc] = await client.rc.findRCAccounts(['alice']);
  assert.equal(rc.account, 'alice');
  assert.equal(rc.max_rc, '16450459302631');
  assert.equal(rc.rc_manabar.current_mana, 16450459302631);
  const mana = await client.rc.getRCMana('alice');
  assert.equal(mana.max_mana, 16450459302631);
  assert.equal(mana.percentage, 10000);
});

test('key references lead back to alice', async () => {
  const refs = await client.keys.getKeyReferences([printed.active, printed.posting]);
  assert.deepEqual(refs, { accounts: [['alice'], ['alice']] });
});
