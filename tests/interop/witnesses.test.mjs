// Witnesses through the client libraries, under -strict: a block fetched with
// dhive verifies (the key recovered from witness_signature over the header
// digest, computed with dhive's own serializer, is the signing_key of the
// scheduled witness, initminer); alice's witness_update makes a witness that
// get_witness_by_account and the listings show; votes tally in vote order
// and list_witness_votes lists them; feed_publish moves the median price;
// a repeated vote and a feed of no witness are refused.
//
//   QUILLFIN_BINARY=../../build/quillfin node --test witnesses.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import ByteBuffer from '@ecency/bytebuffer';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey, Signature, Types, cryptoUtils } = dhive;
const kChainId = 'beeab0de00000000000000000000000000000000000000000000000000000000';

let server;
let client;

before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1, chainId: kChainId });
});

after(() => server?.stop());

const key = (wif) => PrivateKey.fromString(wif);

// The header as the chain signs it: every member but the signature.
const HeaderSerializer = Types.Object([
  ['previous', Types.Binary(20)],
  ['timestamp', Types.Date],
  ['witness', Types.String],
  ['transaction_merkle_root', Types.Binary(20)],
  ['extensions', Types.Array(Types.Void)],
]);

function signerOf(block) {
  const buffer = new ByteBuffer(ByteBuffer.DEFAULT_CAPACITY, ByteBuffer.LITTLE_ENDIAN);
  HeaderSerializer(buffer, block);
  buffer.flip();
  const digest = cryptoUtils.sha256(Buffer.from(buffer.toBuffer()));
  return Signature.fromString(block.witness_signature).recover(digest).toString();
}

test('a block fetched with dhive verifies as signed by its scheduled witness', async () => {
  const initminer = await client.call('condenser_api', 'get_witness_by_account', ['initminer']);
  assert.equal(initminer.owner, 'initminer');
  const props = await client.database.getDynamicGlobalProperties();
  for (const n of [1, props.head_block_number]) {
    const block = await client.database.getBlock(n);
    assert.equal(block.witness, 'initminer');
    assert.equal(block.signing_key, initminer.signing_key);
    assert.equal(signerOf(block), block.signing_key);
  }
  assert.equal((await client.database.getBlock(1)).previous, '0'.repeat(40));
  assert.deepEqual(await client.call('condenser_api', 'get_active_witnesses', []), ['initminer']);
});

const witnessUpdate = (owner, signingKey, url) => ['witness_update', {
  owner, url, block_signing_key: signingKey,
  props: { account_creation_fee: '3.000 HIVE', maximum_block_size: 65536, hbd_interest_rate: 1000 },
  fee: '0.000 HIVE',
}];

test('witness_update makes a witness the read methods show, votes rank it', async () => {
  await client.broadcast.sendOperations(
    [witnessUpdate('alice', server.keys.alice.active, 'https://alice.example/witness')],
    key(server.keys.alice.activeWif));
  const alice = await client.call('condenser_api', 'get_witness_by_account', ['alice']);
  assert.equal(alice.owner, 'alice');
  assert.equal(alice.url, 'https://alice.example/witness');
  assert.equal(alice.signing_key, server.keys.alice.active);
  assert.equal(alice.votes, 0);
  assert.deepEqual(await client.call('condenser_api', 'lookup_witness_accounts', ['', 10]),
    ['alice', 'initminer']);
  assert.equal(await client.call('condenser_api', 'get_witness_count', []), 2);

  // bob (2,500,000 VESTS) approves alice: she ranks first.
  await client.broadcast.sendOperations(
    [['account_witness_vote', { account: 'bob', witness: 'alice', approve: true }]],
    key(server.keys.bob.activeWif));
  const ranked = await client.call('condenser_api', 'get_witnesses_by_vote', ['', 10]);
  assert.deepEqual(ranked.map((w) => [w.owner, w.votes]), [['alice', '2500000000000'], ['initminer', 0]]);
  const listed = await client.call('database_api', 'list_witnesses',
    { start: [0, ''], limit: 10, order: 'by_vote_name' });
  assert.deepEqual(listed.witnesses.map((w) => w.owner), ['alice', 'initminer']);
  const votes = await client.call('database_api', 'list_witness_votes',
    { start: ['', ''], limit: 10, order: 'by_account_witness' });
  assert.deepEqual(votes.votes.map((v) => [v.account, v.witness]), [['bob', 'alice']]);
  const [bob] = await client.database.getAccounts(['bob']);
  assert.deepEqual(bob.witness_votes, ['alice']);

  // alice's key is held here, so she is scheduled and signs blocks too.
  assert.deepEqual(await client.call('condenser_api', 'get_active_witnesses', []), ['alice', 'initminer']);
  const props = await client.database.getDynamicGlobalProperties();
  const signers = new Set();
  for (const n of [props.head_block_number, props.head_block_number + 1]) {
    const block = await client.database.getBlock(n);
    assert.equal(signerOf(block), block.signing_key);
    signers.add(`${block.witness} ${block.signing_key}`);
  }
  assert.deepEqual([...signers].sort(),
    [`alice ${server.keys.alice.active}`, `initminer ${(await client.call('condenser_api',
      'get_witness_by_account', ['initminer'])).signing_key}`]);

  // The same vote again (after a note, so that the transaction is a new one).
  const note = ['custom_json', { required_auths: ['bob'], required_posting_auths: [], id: 'note', json: '{}' }];
  await assert.rejects(
    client.broadcast.sendOperations(
      [note, ['account_witness_vote', { account: 'bob', witness: 'alice', approve: true }]],
      key(server.keys.bob.activeWif)),
    /Vote currently exists, user must indicate a desire to reject witness\./);
});

test('feed_publish moves the median price; a feed of no witness is refused', async () => {
  assert.deepEqual(await client.call('condenser_api', 'get_current_median_history_price', []),
    { base: '0.250 HBD', quote: '1.000 HIVE' });
  await client.broadcast.sendOperations(
    [['feed_publish', { publisher: 'alice', exchange_rate: { base: '0.300 HBD', quote: '1.000 HIVE' } }]],
    key(server.keys.alice.activeWif));
  const history = await client.database.call('get_feed_history', []);
  // Two feeds, 0.250 and 0.300: the upper middle one.
  assert.deepEqual(history.current_median_history, { base: '0.300 HBD', quote: '1.000 HIVE' });
  assert.deepEqual(history.current_min_history, { base: '0.250 HBD', quote: '1.000 HIVE' });
  const alice = await client.call('condenser_api', 'get_witness_by_account', ['alice']);
  assert.deepEqual(alice.hbd_exchange_rate, { base: '0.300 HBD', quote: '1.000 HIVE' });
  const feed = await client.call('database_api', 'get_current_price_feed', {});
  assert.deepEqual(feed.base, { amount: '300', precision: 3, nai: '@@000000013' });

  await assert.rejects(
    client.broadcast.sendOperations(
      [['feed_publish', { publisher: 'bob', exchange_rate: { base: '0.300 HBD', quote: '1.000 HIVE' } }]],
      key(server.keys.bob.activeWif)),
    /Witness bob doesn't exist/);
});
