// The internal market and claimed accounts through dhive, under -strict:
// alice's order rests and shows in get_open_orders and the order book; bob's
// crossing order fills at alice's price, both balances move exactly, the fill
// shows in the recent trades, the trade history, the ticker and the market
// history; a cancel returns the remainder; cancelling another's order and a
// fill-or-kill order that cannot fill are refused. dhive's own test helper
// (claim_account + create_claimed_account) makes an account that then signs.
//
//   QUILLFIN_BINARY=../../build/quillfin node --test market.test.mjs
import { test, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;
const kChainId = 'beeab0de00000000000000000000000000000000000000000000000000000000';

let server;
let client;

before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1, chainId: kChainId });
});

after(() => server?.stop());

const key = (wif) => PrivateKey.fromString(wif);
const inAnHour = () => new Date(Date.now() + 3600 * 1000).toISOString().slice(0, 19);
const order = (owner, orderid, amount_to_sell, min_to_receive, fill_or_kill = false) => ['limit_order_create', {
  owner, orderid, amount_to_sell, min_to_receive, fill_or_kill, expiration: inAnHour(),
}];
const balances = async (name) => {
  const [a] = await client.database.getAccounts([name]);
  return [a.balance, a.hbd_balance];
};

test('a crossing pair fills at the resting price and shows in trades and the ticker', async () => {
  await client.broadcast.sendOperations([order('alice', 1, '100.000 HIVE', '25.000 HBD')],
    key(server.keys.alice.activeWif));
  const open = await client.call('condenser_api', 'get_open_orders', ['alice']);
  assert.deepEqual(open.map((o) => [o.orderid, o.for_sale, o.sell_price]),
    [[1, 100000, { base: '100.000 HIVE', quote: '25.000 HBD' }]]);
  const book = await client.call('condenser_api', 'get_order_book', [10]);
  assert.deepEqual(book.asks.map((a) => [a.hive, a.hbd, a.real_price]), [[100000, 25000, '0.25000000000000000']]);
  assert.deepEqual(book.bids, []);

  // bob pays 10 HBD asking 20 HIVE; alice's price gives him 40.
  await client.broadcast.sendOperations([order('bob', 7, '10.000 HBD', '20.000 HIVE')],
    key(server.keys.bob.activeWif));
  assert.deepEqual(await balances('bob'), ['290.000 HIVE', '40.000 HBD']);
  assert.deepEqual(await balances('alice'), ['400.000 HIVE', '110.000 HBD']);
  const found = await client.call('database_api', 'find_limit_orders', { account: 'alice' });
  assert.deepEqual(found.orders.map((o) => [o.orderid, o.for_sale]), [[1, 60000]]);

  const trades = await client.call('condenser_api', 'get_recent_trades', [10]);
  assert.deepEqual(trades.map((t) => [t.current_pays, t.open_pays]), [['10.000 HBD', '40.000 HIVE']]);
  const ticker = await client.call('condenser_api', 'get_ticker', []);
  assert.equal(ticker.latest, '0.25000000000000000');
  assert.equal(ticker.hive_volume, '40.000 HIVE');
  assert.equal(ticker.hbd_volume, '10.000 HBD');
  const history = await client.call('market_history_api', 'get_trade_history',
    { start: '2020-01-01T00:00:00', end: '2040-01-01T00:00:00', limit: 10 });
  assert.deepEqual(history.trades.map((t) => t.open_pays), [{ amount: '40000', precision: 3, nai: '@@000000021' }]);
  const buckets = await client.call('condenser_api', 'get_market_history',
    [15, '2020-01-01T00:00:00', '2040-01-01T00:00:00']);
  assert.deepEqual(buckets.map((b) => [b.seconds, b.hive.volume, b.non_hive.volume]), [[15, 40000, 10000]]);
});

test('a cancel returns the remainder; another\'s order and an unfilled fill-or-kill are refused', async () => {
  await assert.rejects(
    client.broadcast.sendOperations([['limit_order_cancel', { owner: 'bob', orderid: 1 }]],
      key(server.keys.bob.activeWif)),
    /limit order bob\/1 does not exist/);
  await assert.rejects(
    client.broadcast.sendOperations([['limit_order_cancel', { owner: 'alice', orderid: 1 }]],
      key(server.keys.bob.activeWif)),
    /[Mm]issing [Aa]ctive [Aa]uthority/);
  await client.broadcast.sendOperations([['limit_order_cancel', { owner: 'alice', orderid: 1 }]],
    key(server.keys.alice.activeWif));
  assert.deepEqual(await balances('alice'), ['460.000 HIVE', '110.000 HBD']);
  assert.deepEqual(await client.call('condenser_api', 'get_open_orders', ['alice']), []);

  await assert.rejects(
    client.broadcast.sendOperations([order('bob', 9, '1.000 HBD', '1.000 HIVE', true)],
      key(server.keys.bob.activeWif)),
    /Cancelling order because it was not filled\./);
  assert.deepEqual(await balances('bob'), ['290.000 HIVE', '40.000 HBD']);
});

test('dhive\'s test account helper claims and creates an account that can sign', async () => {
  // The helper insists on running under a test runner's global `it`, and
  // claims with a zero fee in a testnet's symbol ("0.000 TESTS").
  globalThis.it = it;
  try {
    await client.broadcast.createTestAccount({
      creator: 'alice', username: 'market-newbie', password: 'a secret of the newbie',
      metadata: { profile: { name: 'Newbie' } },
    }, key(server.keys.alice.activeWif));
  } finally {
    delete globalThis.it;
  }
  const [made] = await client.database.getAccounts(['market-newbie']);
  const active = PrivateKey.fromLogin('market-newbie', 'a secret of the newbie', 'active');
  assert.deepEqual(made.active.key_auths, [[active.createPublic().toString(), 1]]);
  assert.equal(made.json_metadata, JSON.stringify({ profile: { name: 'Newbie' } }));
  const [creator] = await client.database.getAccounts(['alice']);
  assert.equal(creator.pending_claimed_accounts, 0);

  await client.broadcast.transfer({ from: 'alice', to: 'market-newbie', amount: '2.000 HIVE', memo: '' },
    key(server.keys.alice.activeWif));
  await client.broadcast.transfer({ from: 'market-newbie', to: 'bob', amount: '1.000 HIVE', memo: 'hi' },
    active);
  const [after] = await client.database.getAccounts(['market-newbie']);
  assert.equal(after.balance, '1.000 HIVE');

  await assert.rejects(
    client.broadcast.sendOperations([['create_claimed_account', {
      creator: 'bob', new_account_name: 'market-other', owner: made.owner, active: made.active,
      posting: made.posting, memo_key: made.memo_key, json_metadata: '', extensions: [],
    }]], key(server.keys.bob.activeWif)),
    /bob has no claimed accounts to create/);
});
