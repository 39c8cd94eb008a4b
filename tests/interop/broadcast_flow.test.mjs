// dhive broadcasting to a running quillfin server: dhive reads the head,
// signs a transfer with alice's printed WIF and sends it with its normal
// broadcast call; the receipt carries the id dhive computes, the balances
// move, the transaction can be read back and turns irreversible once debug
// blocks pass it. In -strict the server checks who signed: bob's key is
// refused for alice's transfer, alice's accepted. The same holds for the
// kinds a wallet or front end sends besides transfers (a power-up, a
// delegation, a post with beneficiaries, its deletion, a reward claim), each
// at the authority level the chain asks of it.
//
// Starts the built servers itself (quillfin_server.mjs), on free ports in
// memory mode. The server's path comes in QUILLFIN_BINARY, for example:
//   QUILLFIN_BINARY=../../build/quillfin node --test broadcast_flow.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { sendOperations } from './dhive_broadcast.mjs';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey, cryptoUtils } = dhive;

// A started server with a dhive client on it.
async function serverWithClient(args) {
  const server = await startServer(args);
  server.client = new Client(server.url, { timeout: 5000, failoverThreshold: 1 });
  return server;
}

async function balances(server) {
  const accounts = await server.client.database.getAccounts(['alice', 'bob']);
  return accounts.map((a) => a.balance);
}

// Sends operations signed with `wif` through dhive's own broadcast call.
const send = (server, operations, wif) =>
  sendOperations(server.client, operations, PrivateKey.fromString(wif));

const transfer = (server, data, wif) => send(server, [['transfer', data]], wif);

// What alice sends besides transfers, with the level of her authority each
// needs. `tag` keeps the permlinks of two servers' runs apart.
const aliceOperations = (tag) => {
  const permlink = `flow-${tag}`;
  return [
    {
      name: 'power-up',
      level: 'active',
      operations: [['transfer_to_vesting', { from: 'alice', to: 'alice', amount: '1.000 HIVE' }]],
    },
    {
      name: 'delegation',
      level: 'active',
      operations: [['delegate_vesting_shares', { delegator: 'alice', delegatee: 'bob', vesting_shares: '10.000000 VESTS' }]],
    },
    {
      name: 'post with beneficiaries',
      level: 'posting',
      operations: [
        ['comment', {
          parent_author: '', parent_permlink: 'hive', author: 'alice', permlink,
          title: 'Flow', body: 'A post that shares its reward.', json_metadata: '{"tags":["hive"]}',
        }],
        ['comment_options', {
          author: 'alice', permlink, max_accepted_payout: '1000000.000 HBD', percent_hbd: 10000,
          allow_votes: true, allow_curation_rewards: true,
          extensions: [[0, { beneficiaries: [{ account: 'bob', weight: 500 }] }]],
        }],
      ],
    },
    {
      name: 'delete_comment',
      level: 'posting',
      operations: [['delete_comment', { author: 'alice', permlink }]],
    },
    {
      name: 'follow',
      level: 'posting',
      operations: [['custom_json', {
        required_auths: [], required_posting_auths: ['alice'], id: 'follow',
        json: '["follow",{"follower":"alice","following":"bob","what":["blog"]}]',
      }]],
    },
  ];
};

// A claim of nothing, which every node refuses whoever signs it.
const claimNothing = [['claim_reward_balance', {
  account: 'alice', reward_hive: '0.000 HIVE', reward_hbd: '0.000 HBD', reward_vests: '0.000000 VESTS',
}]];

// The key of alice at `level`, and one that must not do in its place.
const rightAndWrongKeys = (server, level) =>
  level === 'active'
    ? { right: server.keys.alice.activeWif, wrong: server.keys.alice.postingWif }
    : { right: server.keys.alice.postingWif, wrong: server.keys.bob.postingWif };

// The receipt carries dhive's id, and the transaction is found under it.
async function assertStoredUnderDhiveId(server, receipt, sent) {
  const dhiveId = cryptoUtils.generateTrxId(sent);
  assert.equal(receipt.id, dhiveId);
  const status = await server.client.call('transaction_status_api', 'find_transaction', { transaction_id: dhiveId });
  assert.deepEqual(status, { status: 'within_reversible_block' });
  const record = await server.client.call('condenser_api', 'get_transaction', [dhiveId]);
  assert.equal(record.transaction_id, dhiveId);
  assert.deepEqual(record.signatures, sent.signatures);
  assert.equal(cryptoUtils.generateTrxId(record), dhiveId);
}

let permissive;
let strict;

before(async () => {
  [permissive, strict] = await Promise.all([serverWithClient([]), serverWithClient(['-strict'])]);
});

after(() => {
  permissive?.stop();
  strict?.stop();
});

test('a transfer signed and sent by dhive is applied, stored and turns irreversible', async () => {
  const server = permissive;
  const props = await server.client.database.getDynamicGlobalProperties();
  const data = { from: 'alice', to: 'bob', amount: '12.345 HIVE', memo: 'tea & cake <3' };
  const { receipt, sent, confirmation } = await transfer(server, data, server.keys.alice.activeWif);

  const dhiveId = cryptoUtils.generateTrxId(sent);
  assert.match(receipt.id, /^[0-9a-f]{40}$/);
  assert.equal(receipt.id, dhiveId);
  assert.equal(confirmation.id, dhiveId);
  assert.equal(receipt.expired, false);
  assert.equal(receipt.trx_num, 1);
  assert.ok(receipt.block_num >= props.head_block_number + 1, `${receipt.block_num}`);
  assert.equal(sent.ref_block_num, props.head_block_number & 0xffff);
  await server.waitForStderr(
    `Transaction verified successfully. Recovered signing key(s): [${server.keys.alice.active}]`);

  assert.deepEqual(await balances(server), ['487.655 HIVE', '262.345 HIVE']);

  const record = await server.client.call('condenser_api', 'get_transaction', [receipt.id]);
  assert.equal(record.transaction_id, receipt.id);
  assert.equal(record.block_num, receipt.block_num);
  assert.equal(record.transaction_num, 1);
  assert.equal(record.ref_block_num, sent.ref_block_num);
  assert.equal(record.ref_block_prefix, sent.ref_block_prefix);
  assert.equal(record.expiration, sent.expiration);
  assert.deepEqual(record.operations, [['transfer', data]]);
  assert.deepEqual(record.signatures, sent.signatures);
  // The record read back is the transaction dhive signed.
  assert.equal(cryptoUtils.generateTrxId(record), receipt.id);

  const status = () =>
    server.client.call('transaction_status_api', 'find_transaction', { transaction_id: receipt.id });
  assert.deepEqual(await status(), { status: 'within_reversible_block' });
  const head = await server.client.call('debug_node_api', 'debug_generate_blocks', [20]);
  assert.ok(head >= receipt.block_num + 10, `${head}`);
  assert.deepEqual(await status(), { status: 'within_irreversible_block' });
});

test('in strict mode only the owner of the funds may sign', async () => {
  const server = strict;
  const data = { from: 'alice', to: 'bob', amount: '1.000 HIVE', memo: 'strict' };

  await assert.rejects(transfer(server, data, server.keys.bob.activeWif), (err) => {
    assert.equal(err.name, 'RPCError');
    assert.match(err.message, /transaction validation failed: missing active authority of alice/);
    return true;
  });
  // The posting key does not move funds either.
  await assert.rejects(transfer(server, data, server.keys.alice.postingWif), /missing active authority of alice/);
  assert.deepEqual(await balances(server), ['500.000 HIVE', '250.000 HIVE']);

  const { receipt, sent } = await transfer(server, data, server.keys.alice.activeWif);
  assert.equal(receipt.id, cryptoUtils.generateTrxId(sent));
  assert.deepEqual(await balances(server), ['499.000 HIVE', '251.000 HIVE']);

  // What alice has not got is refused, though she signed for it.
  await assert.rejects(
    transfer(server, { ...data, amount: '1000.000 HIVE' }, server.keys.alice.activeWif),
    /insufficient funds: active balance has 499.000 HIVE, required 1000.000 HIVE/,
  );
});

test('every kind a wallet sends is accepted under the id dhive computes', async () => {
  const server = permissive;
  for (const { name, level, operations } of aliceOperations('permissive')) {
    const { right } = rightAndWrongKeys(server, level);
    const { receipt, sent } = await send(server, operations, right);
    await assertStoredUnderDhiveId(server, receipt, sent).catch((e) => {
      e.message = `${name}: ${e.message}`;
      throw e;
    });
  }
  await assert.rejects(send(server, claimNothing, server.keys.alice.postingWif),
    /transaction validation failed: Must claim something\./);
});

test('in strict mode each kind needs the key of its authority level', async () => {
  const server = strict;
  for (const { name, level, operations } of aliceOperations('strict')) {
    const { right, wrong } = rightAndWrongKeys(server, level);
    await assert.rejects(send(server, operations, wrong), (err) => {
      assert.match(err.message, new RegExp(`transaction validation failed: missing ${level} authority of alice`), name);
      return true;
    });
    const { receipt, sent } = await send(server, operations, right);
    await assertStoredUnderDhiveId(server, receipt, sent).catch((e) => {
      e.message = `${name}: ${e.message}`;
      throw e;
    });
  }
});
