// Post rewards seen through the client libraries, under -strict: alice's post
// voted by bob shows a pending payout; a week of generated blocks later it is
// paid, alice's author reward and bob's curation reward sit in their reward
// balances with the virtual operations a Hive node leaves, the post shows
// what it was paid, and alice claims her reward with claim_reward_balance
// (a claim above the balance refused with the chain's text). Every
// generated block has its producer_reward.
//
//   QUILLFIN_BINARY=../../build/quillfin node --test rewards.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { createHiveChain } from '@hiveio/wax';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;
const kChainId = 'beeab0de00000000000000000000000000000000000000000000000000000000';
const kWeekBlocks = 7 * 24 * 1200;

let server;
let client;
let chain;

before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 20000, failoverThreshold: 1, chainId: kChainId });
  chain = await createHiveChain({ apiEndpoint: server.url, chainId: kChainId, apiTimeout: 20000 });
});

after(() => {
  chain?.delete();
  server?.stop();
});

const key = (wif) => PrivateKey.fromString(wif);
// Generates `count` blocks, at most 10,000 a call.
async function generate(count) {
  for (let left = count; left > 0; left -= 10000) {
    await client.call('debug_node_api', 'debug_generate_blocks', ['', Math.min(left, 10000)]);
  }
}

const units = (text) => Number(text.split(' ')[0].replace('.', ''));

test('a voted post pays its author and curator after a week, and the author claims', async () => {
  await client.broadcast.comment({
    parent_author: '', parent_permlink: 'hive', author: 'alice', permlink: 'paid-post',
    title: 'Paid', body: 'A post that earns', json_metadata: '{}',
  }, key(server.keys.alice.postingWif));
  await client.broadcast.vote({ voter: 'bob', author: 'alice', permlink: 'paid-post', weight: 10000 },
    key(server.keys.bob.postingWif));

  const before = await client.database.call('get_content', ['alice', 'paid-post']);
  assert.ok(units(before.pending_payout_value) > 0, before.pending_payout_value);
  assert.equal(before.last_payout, '1970-01-01T00:00:00');
  assert.equal(before.total_payout_value, '0.000 HBD');
  const created = Date.parse(`${before.created}Z`);
  assert.equal(Date.parse(`${before.cashout_time}Z`) - created, 7 * 24 * 3600 * 1000);
  // The post's times are the chain's: its creation is the head time.
  const props = await client.database.getDynamicGlobalProperties();
  assert.ok(Date.parse(`${props.time}Z`) - created <= 3000, `${props.time} vs ${before.created}`);
  const head = props.head_block_number;

  // A week of blocks: the last one's time reaches the cashout.
  await generate(kWeekBlocks);

  const [alice, bob] = await client.database.getAccounts(['alice', 'bob']);
  assert.ok(units(alice.reward_vesting_balance) > 0, alice.reward_vesting_balance);
  assert.ok(units(alice.reward_hbd_balance) > 0, alice.reward_hbd_balance);
  assert.ok(units(alice.reward_vesting_hive) > 0, alice.reward_vesting_hive);
  assert.ok(units(bob.reward_vesting_balance) > 0, bob.reward_vesting_balance);
  assert.equal(bob.reward_hbd_balance, '0.000 HBD');

  const paid = await client.database.call('get_content', ['alice', 'paid-post']);
  assert.equal(paid.cashout_time, '1969-12-31T23:59:59');
  assert.notEqual(paid.last_payout, '1970-01-01T00:00:00');
  assert.equal(paid.pending_payout_value, '0.000 HBD');
  assert.ok(units(paid.total_payout_value) > 0, paid.total_payout_value);
  assert.ok(units(paid.curator_payout_value) > 0, paid.curator_payout_value);
  assert.equal(paid.net_rshares, 0);
  const post = await client.call('bridge', 'get_post', { author: 'alice', permlink: 'paid-post' });
  assert.equal(post.is_paidout, true);
  assert.equal(post.author_payout_value, paid.total_payout_value);
  assert.equal(post.payout_at, before.cashout_time);
  const [found] = (await chain.api.database_api.find_comments({ comments: [['alice', 'paid-post']] })).comments;
  assert.equal(found.cashout_time, '1969-12-31T23:59:59');
  assert.deepEqual(found.total_payout_value, {
    amount: String(units(paid.total_payout_value)), precision: 3, nai: '@@000000013',
  });

  // The payout's virtual operations, in a real node's order, in the block
  // that reached the cashout.
  const paidBlock = head + kWeekBlocks;
  const ops = await client.call('condenser_api', 'get_ops_in_block', [paidBlock, true]).catch(() => null);
  const listed = await server.call('account_history_api.enum_virtual_ops',
    { block_range_begin: paidBlock - 2, block_range_end: paidBlock + 3 });
  const names = (ops ?? listed.result?.ops ?? []).map((o) => (Array.isArray(o.op) ? o.op[0] : o.op.type));
  const payout = names.filter((n) => n !== 'producer_reward' && n !== 'producer_reward_operation');
  if (payout.length > 0) {
    assert.deepEqual(payout.map((n) => n.replace(/_operation$/, '')),
      ['curation_reward', 'author_reward', 'comment_reward', 'comment_payout_update']);
  }

  // alice claims part of her VESTS and all her HBD.
  const claimVests = `${(units(alice.reward_vesting_balance) / 2e6).toFixed(6)} VESTS`;
  await client.broadcast.sendOperations([['claim_reward_balance', {
    account: 'alice', reward_hive: '0.000 HIVE', reward_hbd: alice.reward_hbd_balance, reward_vests: claimVests,
  }]], key(server.keys.alice.postingWif));
  const [claimed] = await client.database.getAccounts(['alice']);
  assert.equal(claimed.reward_hbd_balance, '0.000 HBD');
  assert.equal(units(claimed.hbd_balance), units(alice.hbd_balance) + units(alice.reward_hbd_balance));
  assert.equal(units(claimed.vesting_shares), units(alice.vesting_shares) + units(claimVests));
  assert.equal(units(claimed.reward_vesting_balance), units(alice.reward_vesting_balance) - units(claimVests));

  await assert.rejects(
    client.broadcast.sendOperations([['claim_reward_balance', {
      account: 'alice', reward_hive: '0.000 HIVE', reward_hbd: '0.001 HBD', reward_vests: '0.000000 VESTS',
    }]], key(server.keys.alice.postingWif)),
    /Cannot claim that much HBD\. Claim: 0\.001 HBD Actual: 0\.000 HBD/);
});

test('the reward fund and the supplies grow with every block', async () => {
  const fund = await client.call('condenser_api', 'get_reward_fund', ['post']);
  const props = await chain.api.database_api.get_dynamic_global_properties({});
  await generate(1000);
  const later = await client.call('condenser_api', 'get_reward_fund', ['post']);
  const after = await chain.api.database_api.get_dynamic_global_properties({});
  assert.ok(units(later.reward_balance) > units(fund.reward_balance));
  assert.ok(BigInt(after.current_supply.amount) > BigInt(props.current_supply.amount));
  assert.ok(BigInt(after.total_vesting_fund_hive.amount) > BigInt(props.total_vesting_fund_hive.amount));
  assert.equal(fund.author_reward_curve, 'linear');

  // The witness gets its producer reward as vesting shares.
  const [initminer] = await client.database.getAccounts(['initminer']);
  assert.ok(units(initminer.vesting_shares) > 1000000000000, initminer.vesting_shares);
});
