// A multisig account through dhive against a -strict server: alice creates
// carol with a 2-of-2 active authority, get_accounts shows it whole, and a
// transfer from carol that dhive signs with one key is refused while the
// same transfer signed with both keys (in either order) is taken under the
// id dhive computes.
//
// Starts the built server itself (QUILLFIN_BINARY), for example:
//   QUILLFIN_BINARY=../../build/quillfin node --test multisig.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { sendOperations } from './dhive_broadcast.mjs';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey, cryptoUtils } = dhive;

let server;
let client;

before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1 });
});

after(() => server?.stop());

const alice = () => PrivateKey.fromString(server.keys.alice.activeWif);
const first = PrivateKey.fromSeed('quillfin-carol-active-1');
const second = PrivateKey.fromSeed('quillfin-carol-active-2');
const publicOf = (key) => key.createPublic('STM').toString();

const send = (operations, keys) => sendOperations(client, operations, keys);

async function balance(name) {
  const [account] = await client.database.getAccounts([name]);
  return account.balance;
}

test('a 2-of-2 active authority needs both keys dhive signs with', async () => {
  // Key entries go in sorted, as the chain keeps them (dhive writes them in
  // the order given).
  const keys = [publicOf(first), publicOf(second)].sort();
  const active = { weight_threshold: 2, account_auths: [], key_auths: keys.map((k) => [k, 1]) };
  const single = (key) => ({ weight_threshold: 1, account_auths: [], key_auths: [[publicOf(key), 1]] });
  const { account_creation_fee: fee } = await client.database.call('get_chain_properties', []);
  await send([['account_create', {
    fee, creator: 'alice', new_account_name: 'carol',
    owner: single(second), active, posting: single(first), memo_key: publicOf(first), json_metadata: '',
  }]], alice());

  const [carol] = await client.database.getAccounts(['carol']);
  assert.deepEqual(carol.active, active);
  assert.deepEqual(carol.posting, single(first));
  const refs = await client.call('condenser_api', 'get_key_references', [keys]);
  assert.deepEqual(refs, [['carol'], ['carol']]);

  await send([['transfer', { from: 'alice', to: 'carol', amount: '10.000 HIVE', memo: '' }]], alice());
  const transfer = (memo) => [['transfer', { from: 'carol', to: 'bob', amount: '1.000 HIVE', memo }]];

  for (const key of [first, second]) {
    await assert.rejects(send(transfer('one key'), key), (err) => {
      assert.match(err.message, /transaction validation failed: missing active authority of carol/);
      return true;
    });
  }
  assert.equal(await balance('carol'), '10.000 HIVE');

  for (const [n, pair] of [[first, second], [second, first]].entries()) {
    const { receipt, sent } = await send(transfer(`both keys ${n}`), pair);
    assert.equal(sent.signatures.length, 2);
    assert.equal(receipt.id, cryptoUtils.generateTrxId(sent));
  }
  assert.equal(await balance('carol'), '8.000 HIVE');
  assert.equal(await balance('bob'), '252.000 HIVE');
});
