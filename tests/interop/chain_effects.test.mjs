// What operations do, seen through the client libraries: a dhive vote shows
// in get_active_votes and bridge.get_post; a power-up moves HIVE into
// vesting shares, and wax's hive power helper reads the new figures; a
// delegation is listed by get_vesting_delegations; bob's posting key rotated
// with account_update is refused from then on under -strict and the new one
// accepted; a follow sent as custom_json shows in get_followers.
//
// Starts the built server itself (QUILLFIN_BINARY), in -strict mode, so
// every operation also passes the strict checks, for example:
//   QUILLFIN_BINARY=../../build/quillfin node --test chain_effects.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { createHiveChain } from '@hiveio/wax';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;
const kChainId = 'beeab0de00000000000000000000000000000000000000000000000000000000';

let server;
let client;
let chain;

before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1, chainId: kChainId });
  chain = await createHiveChain({ apiEndpoint: server.url, chainId: kChainId, apiTimeout: 5000 });
});

after(() => {
  chain?.delete();
  server?.stop();
});

const key = (wif) => PrivateKey.fromString(wif);

test('a vote shows in get_active_votes and in bridge.get_post', async () => {
  await client.broadcast.comment({
    parent_author: '', parent_permlink: 'hive', author: 'bob', permlink: 'voted-post',
    title: 'Voted', body: 'A post to vote on', json_metadata: '{}',
  }, key(server.keys.bob.postingWif));
  await client.broadcast.vote({ voter: 'alice', author: 'bob', permlink: 'voted-post', weight: 5000 },
    key(server.keys.alice.postingWif));

  const votes = await client.database.call('get_active_votes', ['bob', 'voted-post']);
  assert.equal(votes.length, 1);
  // The mana spent of alice's 5,000,000 VESTS at 50 % (a full vote spends 2 %),
  // less the dust threshold of 50,000,000.
  assert.deepEqual({ ...votes[0], time: undefined }, {
    voter: 'alice', weight: 49950000000, rshares: 49950000000, percent: 5000, reputation: 0, time: undefined,
  });
  const content = await client.database.call('get_content', ['bob', 'voted-post']);
  assert.equal(content.net_votes, 1);
  assert.equal(content.active_votes[0].voter, 'alice');

  const post = await client.call('bridge', 'get_post', { author: 'bob', permlink: 'voted-post' });
  assert.deepEqual(post.active_votes, [{ voter: 'alice', rshares: 49950000000 }]);
  assert.equal(post.stats.total_votes, 1);

  // A vote on a post that does not exist is refused in -strict.
  await assert.rejects(
    client.broadcast.vote({ voter: 'alice', author: 'bob', permlink: 'no-such-post', weight: 100 },
      key(server.keys.alice.postingWif)),
    /post @bob\/no-such-post does not exist/);
});

test('a power-up adds vesting shares that wax reads as hive power', async () => {
  const op = ['transfer_to_vesting', { from: 'alice', to: 'alice', amount: '100.000 HIVE' }];
  await client.broadcast.sendOperations([op], key(server.keys.alice.activeWif));

  const [alice] = await client.database.getAccounts(['alice']);
  assert.equal(alice.balance, '400.000 HIVE');
  // 100 HIVE at 200,000,000 HIVE for 400,000,000,000 VESTS.
  assert.equal(alice.vesting_shares, '5200000.000000 VESTS');

  const dgpo = await chain.api.database_api.get_dynamic_global_properties({});
  assert.deepEqual(dgpo.total_vesting_fund_hive, { amount: '200000100000', precision: 3, nai: '@@000000021' });
  assert.deepEqual(dgpo.total_vesting_shares, { amount: '400000200000000000', precision: 6, nai: '@@000000037' });
  const found = await chain.findAccount('alice');
  const hp = chain.calculateAccountHp(found.vesting_shares, dgpo.total_vesting_fund_hive, dgpo.total_vesting_shares);
  assert.deepEqual(hp, { amount: '2600000', precision: 3, nai: '@@000000021' });

  await assert.rejects(
    client.broadcast.sendOperations([['transfer_to_vesting', { from: 'alice', to: 'bob', amount: '400.001 HIVE' }]],
      key(server.keys.alice.activeWif)),
    /insufficient funds/);
});

test('a delegation is listed by get_vesting_delegations', async () => {
  await client.broadcast.delegateVestingShares(
    { delegator: 'alice', delegatee: 'bob', vesting_shares: '1000.000000 VESTS' }, key(server.keys.alice.activeWif));

  const delegations = await client.database.getVestingDelegations('alice', '', 10);
  assert.equal(delegations.length, 1);
  assert.equal(delegations[0].delegator, 'alice');
  assert.equal(delegations[0].delegatee, 'bob');
  assert.equal(delegations[0].vesting_shares, '1000.000000 VESTS');
  const [alice, bob] = await client.database.getAccounts(['alice', 'bob']);
  assert.equal(alice.delegated_vesting_shares, '1000.000000 VESTS');
  assert.equal(bob.received_vesting_shares, '1000.000000 VESTS');
  const listed = await server.call('database_api.list_vesting_delegations',
    { start: ['', ''], limit: 10, order: 'by_delegation' });
  assert.deepEqual(listed.result.delegations.map((d) => [d.delegator, d.delegatee, d.vesting_shares.amount]),
    [['alice', 'bob', '1000000000']]);
});

test('a rotated posting key: the old one is refused under -strict, the new one accepted', async () => {
  const fresh = PrivateKey.fromSeed('quillfin-bob-new-posting-key');
  const [bob] = await client.database.getAccounts(['bob']);
  await client.broadcast.updateAccount({
    account: 'bob',
    posting: { weight_threshold: 1, account_auths: [], key_auths: [[fresh.createPublic('STM').toString(), 1]] },
    memo_key: bob.memo_key,
    json_metadata: '{"profile":{"name":"Bob"}}',
  }, key(server.keys.bob.activeWif));

  const [after] = await client.database.getAccounts(['bob']);
  assert.equal(after.posting.key_auths[0][0], fresh.createPublic('STM').toString());
  assert.equal(after.json_metadata, '{"profile":{"name":"Bob"}}');
  const refs = (k) => client.call('condenser_api', 'get_key_references', [[k]]);
  assert.deepEqual(await refs(server.keys.bob.posting), [[]]);
  assert.deepEqual(await refs(fresh.createPublic('STM').toString()), [['bob']]);

  const vote = { voter: 'bob', author: 'bob', permlink: 'voted-post', weight: 10000 };
  await assert.rejects(client.broadcast.vote(vote, key(server.keys.bob.postingWif)),
    /missing posting authority of bob/);
  await client.broadcast.vote(vote, fresh);
  const votes = await client.database.call('get_active_votes', ['bob', 'voted-post']);
  assert.deepEqual(votes.map((v) => v.voter), ['alice', 'bob']);
});

test('a follow sent as custom_json shows in get_followers', async () => {
  assert.deepEqual(await client.call('condenser_api', 'get_followers', ['bob', null, 'blog', 10]), []);
  await client.broadcast.json({
    id: 'follow', required_auths: [], required_posting_auths: ['alice'],
    json: JSON.stringify(['follow', { follower: 'alice', following: 'bob', what: ['blog'] }]),
  }, key(server.keys.alice.postingWif));

  assert.deepEqual(await client.call('condenser_api', 'get_followers', ['bob', null, 'blog', 10]),
    [{ follower: 'alice', following: 'bob', what: ['blog'] }]);
  assert.deepEqual(await client.call('condenser_api', 'get_follow_count', ['bob']),
    { account: 'bob', follower_count: 1, following_count: 0 });
  const relation = await client.call('bridge', 'get_relationship_between_accounts', ['alice', 'bob']);
  assert.equal(relation.follows, true);

  // A follow in another account's name is refused.
  await assert.rejects(client.broadcast.json({
    id: 'follow', required_auths: [], required_posting_auths: ['alice'],
    json: JSON.stringify(['follow', { follower: 'bob', following: 'alice', what: ['blog'] }]),
  }, key(server.keys.alice.postingWif)), /follower bob does not sign the operation/);
});
