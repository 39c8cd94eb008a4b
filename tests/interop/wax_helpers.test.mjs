// wax's chain helpers against a running quillfin server: manabars, hive
// power, interest and APR computed from database_api answers (NAI assets),
// vote weights, and transactions read back in both API forms whichever
// library built them.
//
// Starts the built server itself (QUILLFIN_BINARY), for example:
//   QUILLFIN_BINARY=../../build/quillfin node --test wax_helpers.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHiveChain, EManabarType, LegacyVoteOperation } from '@hiveio/wax';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const kChainId = 'beeab0de00000000000000000000000000000000000000000000000000000000';

let server;
let chain;

before(async () => {
  server = await startServer();
  chain = await createHiveChain({ apiEndpoint: server.url, chainId: kChainId, apiTimeout: 5000 });
});

after(() => {
  chain?.delete();
  server?.stop();
});

// Signs a wax transaction with a key of the seeded listing (dhive signs the
// digest wax computes) and broadcasts it as wax's own callers do.
async function signAndBroadcast(tx, wif) {
  const key = dhive.PrivateKey.fromString(wif);
  tx.addSignature(key.sign(Buffer.from(tx.sigDigest, 'hex')).toString());
  const answer = await server.call('network_broadcast_api.broadcast_transaction', {
    trx: tx.toApiJson(), max_block_age: -1,
  });
  assert.ok(answer.result, JSON.stringify(answer));
  return answer.result;
}

test('manabars of alice: full upvote, downvote and RC bars', async () => {
  for (const [type, max] of [
    [EManabarType.UPVOTE, 5000000000000n],
    [EManabarType.DOWNVOTE, 1250000000000n],
    [EManabarType.RC, 5000000000000n],
  ]) {
    const bar = await chain.calculateCurrentManabarValueForAccount('alice', type);
    assert.equal(bar.max, max, `manabar ${type}`);
    assert.equal(bar.current, max, `manabar ${type}`);
    assert.equal(bar.percent, 100, `manabar ${type}`);
    // A full bar is full now already.
    const full = await chain.calculateManabarFullRegenerationTimeForAccount('alice', type);
    assert.ok(Math.abs(full.getTime() - Date.now()) < 60000, `manabar ${type}: ${full}`);
  }
});

test('hive power, APR and HBD interest from database_api answers', async () => {
  const dgpo = await chain.api.database_api.get_dynamic_global_properties({});
  assert.equal(dgpo.id, 0);
  assert.deepEqual(dgpo.total_vesting_shares, { amount: '400000000000000000', precision: 6, nai: '@@000000037' });
  const alice = await chain.findAccount('alice');
  assert.deepEqual(alice.vesting_shares, { amount: '5000000000000', precision: 6, nai: '@@000000037' });
  assert.deepEqual(alice.post_voting_power, alice.vesting_shares);

  const hp = chain.calculateAccountHp(alice.vesting_shares, dgpo.total_vesting_fund_hive, dgpo.total_vesting_shares);
  assert.deepEqual(hp, { amount: '2500000', precision: 3, nai: '@@000000021' });
  assert.deepEqual(chain.vestsToHp(alice.vesting_shares, dgpo.total_vesting_fund_hive, dgpo.total_vesting_shares), hp);

  const apr = chain.calculateHpApr(dgpo.head_block_number, dgpo.vesting_reward_percent, dgpo.virtual_supply,
    dgpo.total_vesting_fund_hive);
  assert.ok(apr > 0 && apr < 20, `apr ${apr}`);

  const interest = chain.estimateHbdInterest(alice.savings_hbd_seconds, alice.savings_hbd_balance,
    alice.savings_hbd_seconds_last_update, dgpo.time, dgpo.hbd_interest_rate);
  assert.deepEqual(interest, { amount: '0', precision: 3, nai: '@@000000013' });
  assert.equal(dgpo.hbd_interest_rate, 1500);
});

test('vote weights from the voting and downvote manabars', async () => {
  const up = await LegacyVoteOperation.for(chain, 'alice', 'bob', 'some-post', 50);
  const down = await LegacyVoteOperation.for(chain, 'alice', 'bob', 'some-post', -25);
  const tx = await chain.createTransaction();
  tx.pushOperation(up).pushOperation(down);
  const weights = tx.toApiJson().operations.map((op) => op.value.weight);
  assert.deepEqual(weights, [5000, -2500]);
});

test('a wax transfer reads back as hf26 in block_api and legacy in condenser_api', async () => {
  const tx = await chain.createTransaction();
  tx.pushOperation({ transfer_operation: { from: 'alice', to: 'bob', amount: chain.hiveCoins(1.5), memo: 'wax' } });
  const receipt = await signAndBroadcast(tx, server.keys.alice.activeWif);

  const { block } = await chain.api.block_api.get_block({ block_num: receipt.block_num });
  const at = block.transaction_ids.indexOf(receipt.id);
  assert.ok(at >= 0, JSON.stringify(block.transaction_ids));
  const listed = block.transactions[at];
  assert.deepEqual(listed.operations, [{
    type: 'transfer_operation',
    value: { from: 'alice', to: 'bob', amount: { amount: '1500', precision: 3, nai: '@@000000021' }, memo: 'wax' },
  }]);
  assert.equal(chain.createTransactionFromJson(listed).id, tx.id);

  const legacy = await server.call('condenser_api.get_block', [receipt.block_num]);
  const [name, body] = legacy.result.transactions[at].operations[0];
  assert.equal(name, 'transfer');
  assert.deepEqual(body, { from: 'alice', to: 'bob', amount: '1.500 HIVE', memo: 'wax' });
  const ops = await server.call('condenser_api.get_ops_in_block', [receipt.block_num, false]);
  const mine = (entries) => entries.filter((e) => e.trx_id === receipt.id).map((e) => e.op);
  assert.deepEqual(mine(ops.result), [['transfer', body]]);
  const hf26 = await server.call('account_history_api.get_ops_in_block', { block_num: receipt.block_num });
  assert.deepEqual(mine(hf26.result.ops), listed.operations);
});

test('a dhive transfer reads back through block_api as wax reads transactions', async () => {
  const client = new dhive.Client(server.url, { timeout: 5000, failoverThreshold: 1, chainId: kChainId });
  const key = dhive.PrivateKey.fromString(server.keys.bob.activeWif);
  const confirmed = await client.broadcast.transfer({ from: 'bob', to: 'alice', amount: '2.000 HBD', memo: 'dhive' }, key);

  const { block } = await chain.api.block_api.get_block({ block_num: confirmed.block_num });
  const at = block.transaction_ids.indexOf(confirmed.id);
  assert.ok(at >= 0, JSON.stringify(block.transaction_ids));
  const listed = block.transactions[at];
  assert.deepEqual(listed.operations, [{
    type: 'transfer_operation',
    value: { from: 'bob', to: 'alice', amount: { amount: '2000', precision: 3, nai: '@@000000013' }, memo: 'dhive' },
  }]);
  // wax reads it and finds the id dhive's legacy serialization gave.
  assert.equal(chain.createTransactionFromJson(listed).legacy_id, confirmed.id);
  const byId = await server.call('account_history_api.get_transaction', { id: confirmed.id });
  assert.deepEqual(byId.result.operations, listed.operations);
  const legacy = await client.database.getTransaction(confirmed.id);
  assert.deepEqual(legacy.operations, [['transfer', { from: 'bob', to: 'alice', amount: '2.000 HBD', memo: 'dhive' }]]);
});
