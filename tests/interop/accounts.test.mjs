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

// The members of a real node's condenser account object, in its order.
const kViewMembers = [
  'id', 'name', 'owner', 'active', 'posting', 'memo_key', 'json_metadata',
  'posting_json_metadata', 'proxy', 'previous_owner_update', 'last_owner_update',
  'last_account_update', 'created', 'mined', 'recovery_account', 'last_account_recovery',
  'reset_account', 'comment_count', 'lifetime_vote_count', 'post_count', 'can_vote',
  'voting_manabar', 'downvote_manabar', 'voting_power', 'balance', 'savings_balance',
  'hbd_balance', 'hbd_seconds', 'hbd_seconds_last_update', 'hbd_last_interest_payment',
  'savings_hbd_balance', 'savings_hbd_seconds', 'savings_hbd_seconds_last_update',
  'savings_hbd_last_interest_payment', 'savings_withdraw_requests', 'reward_hbd_balance',
  'reward_hive_balance', 'reward_vesting_balance', 'reward_vesting_hive', 'vesting_shares',
  'delegated_vesting_shares', 'received_vesting_shares', 'vesting_withdraw_rate',
  'post_voting_power', 'next_vesting_withdrawal', 'withdrawn', 'to_withdraw', 'withdraw_routes',
  'pending_transfers', 'curation_rewards', 'posting_rewards', 'proxied_vsf_votes',
  'witnesses_voted_for', 'last_post', 'last_root_post', 'last_vote_time', 'post_bandwidth',
  'pending_claimed_accounts', 'governance_vote_expiration_ts', 'delayed_votes',
  'open_recurrent_transfers', 'vesting_balance', 'reputation', 'transfer_history',
  'market_history', 'post_history', 'vote_history', 'other_history', 'witness_votes',
  'tags_usage', 'guest_bloggers',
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
  // No votes on posts of hers yet: the raw reputation of a new account.
  assert.equal(alice.reputation, 0);
  assert.equal(alice.post_count, 0);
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

test('voting mana and vests as dhive computes them: a full bar', async () => {
  const mana = await client.rc.getVPMana('alice');
  assert.equal(mana.max_mana, 5000000 * 1e6);
  assert.equal(mana.percentage, 10000);
  const [alice] = await client.database.getAccounts(['alice']);
  assert.equal(dhive.getVests(alice), 5000000);
});

test('resource-credit mana as dhive computes it', async () => {
  // A full bar of her vests; reading spends nothing.
  const [rc] = await client.rc.findRCAccounts(['alice']);
  assert.equal(rc.account, 'alice');
  assert.equal(rc.max_rc, '5000000000000');
  assert.equal(rc.rc_manabar.current_mana, '5000000000000');
  const mana = await client.rc.getRCMana('alice');
  assert.equal(mana.max_mana, 5000000000000);
  assert.equal(mana.percentage, 10000);
});

test('key references lead back to alice', async () => {
  const refs = await client.keys.getKeyReferences([printed.active, printed.posting]);
  assert.deepEqual(refs, { accounts: [['alice'], ['alice']] });
});
