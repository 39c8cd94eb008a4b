// witness_set_properties through dhive's own builder, under -strict: signed
// by the witness's signing key (not its active key), it sets each property
// given (the fee, block size, interest rate, url, exchange rate and a new
// signing key) as get_witness_by_account shows; a "key" other than the
// signing key is refused.
//
//   QUILLFIN_BINARY=../../build/quillfin node --test witness_properties.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey, Asset, Price, utils } = dhive;

let server;
let client;

before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1 });
});

after(() => server?.stop());

const signing = PrivateKey.fromSeed('quillfin-alice-witness-signing');
const next = PrivateKey.fromSeed('quillfin-alice-witness-next');
const publicOf = (key) => key.createPublic('STM').toString();
const alice = () => PrivateKey.fromString(server.keys.alice.activeWif);

test('witness_set_properties is signed by the signing key and sets what it gives', async () => {
  await client.broadcast.sendOperations([['witness_update', {
    owner: 'alice', url: 'https://alice.example/w', block_signing_key: publicOf(signing),
    props: { account_creation_fee: '3.000 HIVE', maximum_block_size: 65536, hbd_interest_rate: 1000 },
    fee: '0.000 HIVE',
  }]], alice());

  const set = utils.buildWitnessUpdateOp('alice', {
    key: publicOf(signing),
    account_creation_fee: Asset.from('5.000 HIVE'),
    maximum_block_size: 131072,
    hbd_interest_rate: 1500,
    url: 'https://alice.example/new',
    hbd_exchange_rate: new Price(Asset.from('0.300 HBD'), Asset.from('1.000 HIVE')),
    new_signing_key: publicOf(next),
  });
  await assert.rejects(client.broadcast.sendOperations([set], alice()),
    /missing the authority an operation of alice gives/);
  await client.broadcast.sendOperations([set], signing);

  const w = await client.call('condenser_api', 'get_witness_by_account', ['alice']);
  assert.equal(w.signing_key, publicOf(next));
  assert.equal(w.url, 'https://alice.example/new');
  assert.equal(w.props.account_creation_fee, '5.000 HIVE');
  assert.equal(w.props.maximum_block_size, 131072);
  assert.equal(w.props.hbd_interest_rate, 1500);
  assert.deepEqual(w.hbd_exchange_rate, { base: '0.300 HBD', quote: '1.000 HIVE' });

  // The old signing key no longer is alice's; signed by it, the "key" is refused.
  const again = utils.buildWitnessUpdateOp('alice', { key: publicOf(signing), url: 'https://x.example' });
  await assert.rejects(client.broadcast.sendOperations([again], signing),
    /'key' does not match witness signing key\./);
  await client.broadcast.sendOperations(
    [utils.buildWitnessUpdateOp('alice', { key: publicOf(next), url: 'https://x.example' })], next);
  assert.equal((await client.call('condenser_api', 'get_witness_by_account', ['alice'])).url, 'https://x.example');
});
