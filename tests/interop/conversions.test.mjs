// Conversions through dhive, under -strict: convert takes alice's HBD at
// once, the request is listed by condenser and database_api alike, and
// three and a half days of generated blocks later it has filled at the
// median price (0.250 HBD per HIVE, initminer's feed); collateralized_convert
// pays HBD at once and returns the excess collateral when due; refusals
// come in the chain's texts.
//
//   QUILLFIN_BINARY=../../build/quillfin node --test conversions.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;
const kChainId = 'beeab0de00000000000000000000000000000000000000000000000000000000';
const kConversionBlocks = 100800;  // 3.5 days of 3 s blocks

let server;
let client;

before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1, chainId: kChainId });
});

after(() => server?.stop());

const activeKey = () => PrivateKey.fromString(server.keys.alice.activeWif);
const send = (op) => client.broadcast.sendOperations([op], activeKey());
const balances = async () => {
  const [alice] = await client.database.getAccounts(['alice']);
  return [alice.balance, alice.hbd_balance];
};
async function generate(blocks) {
  for (let left = blocks; left > 0; left -= 10000) {
    await client.call('debug_node_api', 'debug_generate_blocks', ['', Math.min(left, 10000)]);
  }
}

test('convert holds the HBD, is listed, and fills at the median after 3.5 days', async () => {
  await send(['convert', { owner: 'alice', requestid: 11, amount: '10.000 HBD' }]);
  assert.deepEqual(await balances(), ['500.000 HIVE', '90.000 HBD']);

  const props = await client.database.getDynamicGlobalProperties();
  const due = new Date(Date.parse(props.time + 'Z') + 302400 * 1000).toISOString().slice(0, 19);
  const [legacy] = await client.call('condenser_api', 'get_conversion_requests', ['alice']);
  assert.deepEqual({ ...legacy, id: undefined },
    { id: undefined, owner: 'alice', requestid: 11, amount: '10.000 HBD', conversion_date: due });
  const found = await client.call('database_api', 'find_hbd_conversion_requests', { account: 'alice' });
  assert.deepEqual(found.requests.map((r) => [r.requestid, r.amount]),
    [[11, { amount: '10000', precision: 3, nai: '@@000000013' }]]);
  const listed = await client.call('database_api', 'list_hbd_conversion_requests',
    { start: ['alice', 0], limit: 10, order: 'by_account' });
  assert.deepEqual(listed.requests.map((r) => r.owner), ['alice']);

  await generate(kConversionBlocks - 10);
  assert.deepEqual(await balances(), ['500.000 HIVE', '90.000 HBD']);
  await generate(20);
  assert.deepEqual(await balances(), ['540.000 HIVE', '90.000 HBD']);
  assert.deepEqual(await client.call('condenser_api', 'get_conversion_requests', ['alice']), []);
  const history = await client.database.getAccountHistory('alice', -1, 10);
  const fills = history.map(([, entry]) => entry.op).filter(([name]) => name === 'fill_convert_request');
  assert.deepEqual(fills, [['fill_convert_request',
    { owner: 'alice', requestid: 11, amount_in: '10.000 HBD', amount_out: '40.000 HIVE' }]]);
});

test('collateralized_convert pays HBD at once and returns the excess collateral', async () => {
  await send(['collateralized_convert', { owner: 'alice', requestid: 12, amount: '100.000 HIVE' }]);
  // Half of 100 HIVE at 0.250 HBD, less 5 %.
  assert.deepEqual(await balances(), ['440.000 HIVE', '101.904 HBD']);
  const [request] = await client.call('condenser_api', 'get_collateralized_conversion_requests', ['alice']);
  assert.equal(request.collateral_amount, '100.000 HIVE');
  assert.equal(request.converted_amount, '11.904 HBD');
  const found = await client.call('database_api', 'find_collateralized_conversion_requests', { account: 'alice' });
  assert.equal(found.requests[0].converted_amount.amount, '11904');

  await generate(kConversionBlocks + 10);
  // 11.904 HBD is worth 47.616 HIVE, 49.996 with the fee; the other 50.004 come back.
  assert.deepEqual(await balances(), ['490.004 HIVE', '101.904 HBD']);
  assert.deepEqual(await client.call('condenser_api', 'get_collateralized_conversion_requests', ['alice']), []);
});

test('conversions are refused in the chain texts and take nothing', async () => {
  await send(['convert', { owner: 'alice', requestid: 20, amount: '1.000 HBD' }]);
  const before = await balances();
  const refusals = [
    [['convert', { owner: 'alice', requestid: 20, amount: '2.000 HBD' }],
      /could not insert object, most likely a uniqueness constraint was violated/],
    [['convert', { owner: 'alice', requestid: 21, amount: '1000.000 HBD' }],
      /Account alice does not have sufficient funds for balance adjustment. Required: -1000.000 HBD, Available: 100.904 HBD/],
    [['convert', { owner: 'alice', requestid: 22, amount: '1.000 HIVE' }], /Can only convert HBD to HIVE|Expected: HBD/],
    [['collateralized_convert', { owner: 'alice', requestid: 23, amount: '0.001 HIVE' }],
      /Amount of collateral too low - conversion gives no HBD/],
    [['collateralized_convert', { owner: 'alice', requestid: 24, amount: '5000.000 HIVE' }],
      /does not have sufficient funds for balance adjustment/],
  ];
  for (const [op, refusal] of refusals) {
    await assert.rejects(send(op), refusal, JSON.stringify(op));
  }
  assert.deepEqual(await balances(), before);
  // bob cannot convert alice's HBD.
  await assert.rejects(
    client.broadcast.sendOperations([['convert', { owner: 'alice', requestid: 25, amount: '1.000 HBD' }]],
      PrivateKey.fromString(server.keys.bob.activeWif)),
    /missing active authority of alice/i);
});
