// dhive's read helpers against a running quillfin server: the figures they
// compute from the head record, the account view, the price feed, resource
// credits and posts come out as against a real node (values checked, not only
// that nothing throws).
//
// Starts the built server itself (QUILLFIN_BINARY), for example:
//   QUILLFIN_BINARY=../../build/quillfin node --test dhive_helpers.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, Asset, Price, PrivateKey, getVestingSharePrice, getVests } = dhive;

const kChainId = 'beeab0de00000000000000000000000000000000000000000000000000000000';

// The members of a real node's condenser get_dynamic_global_properties.
const kHeadMembers = [
  'head_block_number', 'head_block_id', 'time', 'current_witness', 'total_pow',
  'num_pow_witnesses', 'virtual_supply', 'current_supply', 'init_hbd_supply', 'current_hbd_supply',
  'total_vesting_fund_hive', 'total_vesting_shares', 'total_reward_fund_hive',
  'total_reward_shares2', 'pending_rewarded_vesting_shares', 'pending_rewarded_vesting_hive',
  'hbd_interest_rate', 'hbd_print_rate', 'maximum_block_size',
  'current_aslot', 'recent_slots_filled', 'participation_count', 'last_irreversible_block_num',
  'vote_power_reserve_rate', 'delegation_return_period', 'reverse_auction_seconds',
  'available_account_subsidies', 'hbd_stop_percent', 'hbd_start_percent', 'next_maintenance_time',
  'last_budget_time', 'next_daily_maintenance_time', 'content_reward_percent',
  'vesting_reward_percent', 'proposal_fund_percent', 'dhf_interval_ledger', 'downvote_pool_percent',
  'current_remove_threshold', 'early_voting_seconds', 'mid_voting_seconds',
  'max_consecutive_recurrent_transfer_failures', 'max_recurrent_transfer_end_date',
  'min_recurrent_transfers_recurrence', 'max_open_recurrent_transfers',
];

let server;
let client;

before(async () => {
  server = await startServer();
  client = new Client(server.url, {
    timeout: 5000, failoverThreshold: 1, chainId: kChainId, addressPrefix: 'STM',
  });
});

after(() => server?.stop());

test('the head record: every member, consistent figures, the head block id', async () => {
  const props = await client.database.getDynamicGlobalProperties();
  assert.deepEqual(Object.keys(props), kHeadMembers);
  assert.equal(props.hbd_interest_rate, 1500);
  assert.equal(props.downvote_pool_percent, 2500);
  assert.equal(props.vesting_reward_percent, 1500);
  assert.equal(props.maximum_block_size, 65536);
  const chain = await client.database.getChainProperties();
  assert.equal(props.hbd_interest_rate, chain.hbd_interest_rate);
  assert.equal(props.maximum_block_size, chain.maximum_block_size);

  // The virtual supply is the HIVE supply plus the HBD supply at the median price.
  const median = await client.database.getCurrentMedianHistoryPrice();
  const hbdAsHive = median.convert(Asset.from(props.current_hbd_supply));
  assert.equal(Asset.from(props.current_supply).add(hbdAsHive).toString(), props.virtual_supply);

  const block = await client.database.getBlock(props.head_block_number);
  assert.equal(props.head_block_id, block.block_id);
  assert.equal(props.current_witness, block.witness);

  // Right after debug generation the head id is still that of the head block.
  const head = await client.call('debug_node_api', 'debug_generate_blocks', ['', 5]);
  const moved = await client.database.getDynamicGlobalProperties();
  assert.equal(moved.head_block_number, head);
  assert.equal(moved.head_block_id, (await client.database.getBlock(head)).block_id);
  assert.equal(moved.head_block_id.slice(0, 8), head.toString(16).padStart(8, '0'));
  assert.equal((await client.blockchain.getCurrentBlockNum()), moved.last_irreversible_block_num);
});

test('the median price is non-zero and agrees with the feed history', async () => {
  const median = await client.database.getCurrentMedianHistoryPrice();
  assert.ok(median instanceof Price);
  assert.equal(median.base.toString(), '0.250 HBD');
  assert.equal(median.quote.toString(), '1.000 HIVE');
  assert.equal(median.convert(Asset.from('4.000 HIVE')).toString(), '1.000 HBD');
  const feed = await client.database.call('get_feed_history', []);
  assert.deepEqual(feed.current_median_history, { base: '0.250 HBD', quote: '1.000 HIVE' });
});

test('alice as dhive reads her: vests, hive power, voting mana, metadata', async () => {
  const [alice] = await client.database.getAccounts(['alice']);
  assert.equal(getVests(alice), 5000000);
  const props = await client.database.getDynamicGlobalProperties();
  const hp = getVestingSharePrice(props).convert(Asset.from(alice.vesting_shares));
  assert.equal(hp.toString(), '2500.000 HIVE');
  assert.deepEqual(JSON.parse(alice.json_metadata), {});
  assert.deepEqual(JSON.parse(alice.posting_json_metadata), {});
  assert.equal(alice.post_voting_power, alice.vesting_shares);
  assert.equal(alice.can_vote, true);

  const vp = await client.rc.getVPMana('alice');
  assert.equal(vp.max_mana, 5000000e6);
  assert.equal(vp.percentage, 10000);
  const rc = await client.rc.getRCMana('alice');
  assert.equal(rc.percentage, 10000);
  assert.ok(rc.max_mana > 0);

  // Strict mode never answers null for an unknown name: it is left out.
  const strict = await startServer(['-strict']);
  try {
    const strictClient = new Client(strict.url, { timeout: 5000, failoverThreshold: 1 });
    const found = await strictClient.database.getAccounts(['alice', 'nobody']);
    assert.deepEqual(found.map((a) => a.name), ['alice']);
  } finally {
    strict.stop();
  }
});

test('resource parameters and pool as dhive unwraps them', async () => {
  const params = await client.rc.getResourceParams();
  assert.deepEqual(Object.keys(params).sort(), [
    'resource_execution_time', 'resource_history_bytes', 'resource_market_bytes',
    'resource_new_accounts', 'resource_state_bytes',
  ]);
  assert.ok(params.resource_history_bytes.price_curve_params.coeff_b > 0);
  const pool = await client.rc.getResourcePool();
  assert.ok(pool.resource_history_bytes.pool > 0);
});

test('get_config carries the constants clients read', async () => {
  const config = await client.database.getConfig();
  assert.equal(config.HIVE_CHAIN_ID, kChainId);
  assert.equal(config.HIVE_ADDRESS_PREFIX, 'STM');
  assert.equal(config.HIVE_BLOCK_INTERVAL, 3);
  assert.equal(config.HIVE_100_PERCENT, 10000);
  assert.equal(config.HIVE_VOTING_MANA_REGENERATION_SECONDS, 432000);
  assert.equal(config.HIVE_BLOCKCHAIN_HARDFORK_VERSION, '1.28.0');
  assert.equal(config.HIVE_BLOCKCHAIN_VERSION, '1.28.6');
});

test('a post broadcast with dhive: its category, its empty replies, the blog', async () => {
  const key = PrivateKey.fromString(server.keys.alice.postingWif);
  await client.broadcast.comment({
    parent_author: '', parent_permlink: 'photography', author: 'alice', permlink: 'ridge-at-dawn',
    title: 'Ridge at dawn', body: 'Cold and clear.', json_metadata: JSON.stringify({ tags: ['photography'] }),
  }, key);

  const post = await client.database.call('get_content', ['alice', 'ridge-at-dawn']);
  assert.equal(post.category, 'photography');
  const replies = await client.database.call('get_content_replies', ['alice', 'ridge-at-dawn']);
  assert.deepEqual(replies, []);

  const blog = await client.database.getDiscussions('blog', { tag: 'alice', limit: 10 });
  assert.deepEqual(blog.map((p) => p.permlink), ['ridge-at-dawn']);
  const byTag = await client.database.getDiscussions('created', { tag: 'photography', limit: 10 });
  assert.deepEqual(byTag.map((p) => `${p.author}/${p.permlink}`), ['alice/ridge-at-dawn']);
  // Once bob follows alice, her post is in his feed.
  assert.deepEqual(await client.database.getDiscussions('feed', { tag: 'bob', limit: 10 }), []);
  await client.broadcast.json({
    id: 'follow', required_auths: [], required_posting_auths: ['bob'],
    json: JSON.stringify(['follow', { follower: 'bob', following: 'alice', what: ['blog'] }]),
  }, PrivateKey.fromString(server.keys.bob.postingWif));
  const feed = await client.database.getDiscussions('feed', { tag: 'bob', limit: 10 });
  assert.deepEqual(feed.map((p) => `${p.author}/${p.permlink}`), ['alice/ridge-at-dawn']);
  assert.deepEqual(await client.database.getVestingDelegations('alice'), []);

  // A second post: the history lists both, oldest first, numbered by alice's
  // own sequence; -1 starts at the newest, and the operation filter applies.
  await client.broadcast.comment({
    parent_author: '', parent_permlink: 'photography', author: 'alice', permlink: 'ridge-at-dusk',
    title: 'Ridge at dusk', body: 'Warm light.', json_metadata: '{}',
  }, key);
  const history = await client.database.getAccountHistory('alice', -1, 10);
  assert.deepEqual(history.map(([index, e]) => [index, e.op[0], e.op[1].permlink]), [
    [0, 'comment', 'ridge-at-dawn'], [1, 'comment', 'ridge-at-dusk'],
  ]);
  const newest = await client.database.getAccountHistory('alice', -1, 1);
  assert.deepEqual(newest.map(([index]) => index), [1]);
  const { makeBitMaskFilter, operationOrders } = dhive.utils;
  const transfers = await client.database.getAccountHistory('alice', -1, 10,
    makeBitMaskFilter([operationOrders.transfer]));
  assert.deepEqual(transfers, []);
  const comments = await client.database.getAccountHistory('alice', -1, 10,
    makeBitMaskFilter([operationOrders.comment]));
  assert.equal(comments.length, 2);
});

test('two transfers in one transaction read back at positions 0 and 1', async () => {
  const key = PrivateKey.fromString(server.keys.alice.activeWif);
  const sent = await client.broadcast.sendOperations([
    ['transfer', { from: 'alice', to: 'bob', amount: '1.000 HIVE', memo: 'first' }],
    ['transfer', { from: 'alice', to: 'bob', amount: '0.500 HIVE', memo: 'second' }],
  ], key);
  const places = (entries) => entries.map((e) => [e.trx_id, e.op_in_trx, e.op[1].memo]);
  const want = [[sent.id, 0, 'first'], [sent.id, 1, 'second']];

  const history = await client.database.getAccountHistory('bob', -1, 2);
  assert.deepEqual(places(history.map(([, e]) => e)), want);
  const [first, second] = history.map(([, e]) => e);
  assert.equal(first.trx_in_block, second.trx_in_block);
  assert.equal(first.block, sent.block_num);

  const ops = await client.database.call('get_ops_in_block', [sent.block_num, false]);
  assert.deepEqual(places(ops.filter((e) => e.trx_id === sent.id)), want);
});
