// hive-tx against a running quillfin server: its Transaction builds on the
// head record (reference block from head_block_id), broadcasts, follows the
// status, and the account and post answers read as hive-tx users read them.
//
// Starts the built server itself (QUILLFIN_BINARY), for example:
//   QUILLFIN_BINARY=../../build/quillfin node --test hive_tx_helpers.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Transaction, PrivateKey, callRPC, config } from 'hive-tx';
import { startServer } from './quillfin_server.mjs';

let server;

before(async () => {
  server = await startServer();
  config.nodes = [server.url];
  config.retry = 1;
  config.timeout = 5000;
});

after(() => server?.stop());

test('a transfer built on the head record broadcasts and reads back', async () => {
  const tx = new Transaction();
  await tx.addOperation('transfer', { from: 'alice', to: 'bob', amount: '1.250 HIVE', memo: 'hive-tx' });
  // The reference block hive-tx takes from head_block_id is the head block's.
  const props = await callRPC('condenser_api.get_dynamic_global_properties', []);
  const head = await callRPC('condenser_api.get_block', [props.head_block_number]);
  const id = Buffer.from(head.block_id, 'hex');
  assert.equal(tx.transaction.ref_block_num, props.head_block_number & 0xffff);
  assert.equal(tx.transaction.ref_block_prefix, id.readUInt32LE(4));

  tx.sign(PrivateKey.from(server.keys.alice.activeWif));
  const result = await tx.broadcast();
  const status = await tx.checkStatus();
  assert.equal(status.status, 'within_reversible_block');

  const stored = await callRPC('condenser_api.get_transaction', [result.tx_id]);
  assert.deepEqual(stored.operations, [['transfer', { amount: '1.250 HIVE', from: 'alice', memo: 'hive-tx', to: 'bob' }]]);
  assert.deepEqual(stored.extensions, []);
  const [alice] = await callRPC('condenser_api.get_accounts', [['alice']]);
  assert.equal(alice.balance, '498.750 HIVE');
});

test('the positional named broadcast form carries the transaction itself', async () => {
  const tx = new Transaction();
  await tx.addOperation('transfer', { from: 'bob', to: 'alice', amount: '0.500 HIVE', memo: '' });
  tx.sign(PrivateKey.from(server.keys.bob.activeWif));
  const receipt = await callRPC('network_broadcast_api.broadcast_transaction', [{ trx: tx.transaction }]);
  const stored = await callRPC('condenser_api.get_transaction', [receipt.id]);
  assert.equal(stored.operations.length, 1);
  assert.equal(stored.operations[0][1].amount, '0.500 HIVE');
});

test('account metadata parses and unknown names are left out in strict mode', async () => {
  const [alice] = await callRPC('condenser_api.get_accounts', [['alice']]);
  assert.deepEqual(JSON.parse(alice.posting_json_metadata), {});
  assert.deepEqual(JSON.parse(alice.json_metadata), {});
  assert.deepEqual(alice.witness_votes, []);
  assert.equal(alice.proxy, '');

  const strict = await startServer(['-strict']);
  try {
    const saved = config.nodes;
    config.nodes = [strict.url];
    try {
      assert.deepEqual(await callRPC('condenser_api.get_accounts', [['nobody']]), []);
      assert.deepEqual(await callRPC('database_api.find_accounts', { accounts: ['nobody'] }), { accounts: [] });
    } finally {
      config.nodes = saved;
    }
  } finally {
    strict.stop();
  }
});

test('a post and its empty replies', async () => {
  const tx = new Transaction();
  await tx.addOperation('comment', {
    parent_author: '', parent_permlink: 'hiking', author: 'bob', permlink: 'trail-notes',
    title: 'Trail notes', body: 'Day one.', json_metadata: '{}',
  });
  tx.sign(PrivateKey.from(server.keys.bob.postingWif));
  await tx.broadcast();
  const post = await callRPC('condenser_api.get_content', ['bob', 'trail-notes']);
  assert.equal(post.category, 'hiking');
  assert.deepEqual(await callRPC('condenser_api.get_content_replies', ['bob', 'trail-notes']), []);
  const blog = await callRPC('condenser_api.get_discussions_by_blog', [{ tag: 'bob', limit: 5 }]);
  assert.deepEqual(blog.map((p) => p.permlink), ['trail-notes']);
});

test('median price and resource parameters', async () => {
  const median = await callRPC('condenser_api.get_current_median_history_price', []);
  assert.deepEqual(median, { base: '0.250 HBD', quote: '1.000 HIVE' });
  const feed = await callRPC('database_api.get_current_price_feed', {});
  assert.deepEqual(feed, {
    base: { amount: '250', nai: '@@000000013', precision: 3 },
    quote: { amount: '1000', nai: '@@000000021', precision: 3 },
  });
  const params = await callRPC('rc_api.get_resource_params', {});
  assert.deepEqual(Object.keys(params), ['resource_names', 'resource_params', 'size_info']);
  assert.equal(params.resource_names.length, 5);
});
