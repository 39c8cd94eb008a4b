// Voting mana and resource credits through dhive, under -strict: a full vote
// takes 2% of alice's voting bar (its rshares are the mana spent less the
// dust threshold), and five days of generated blocks fill the bar again; a
// transaction signed before generated blocks pass its expiration is refused
// after them; an account with a millionth of a VESTS has 1 RC and its
// transfer is refused in the chain's words, and once it holds vests the same
// transfer goes through and its cost shows in find_rc_accounts.
//
//   QUILLFIN_BINARY=../../build/quillfin node --test mana_rc.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;
const kChainId = 'beeab0de00000000000000000000000000000000000000000000000000000000';
const kFiveDays = 432000n;  // seconds
const kFull = 5000000000000n;  // alice's 5,000,000 VESTS in mana units

let server;
let client;

before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 10000, failoverThreshold: 1, chainId: kChainId });
});

after(() => server?.stop());

const keyOf = (name, role = 'active') => PrivateKey.fromString(server.keys[name][`${role}Wif`]);
const generate = (blocks) => client.call('debug_node_api', 'debug_generate_blocks', ['', blocks]);
const seconds = (time) => BigInt(Date.parse(`${time}Z`) / 1000);
const account = async (name) => (await client.database.getAccounts([name]))[0];

test('a full vote takes 2% of the voting bar, which five days of blocks fill again', async () => {
  await client.broadcast.comment({
    parent_author: '', parent_permlink: 'hive', author: 'bob', permlink: 'mana-post',
    title: 'Mana', body: 'A post to vote on', json_metadata: '{}',
  }, keyOf('bob', 'posting'));
  const fresh = await account('alice');
  assert.equal(BigInt(fresh.voting_manabar.current_mana), kFull);
  assert.equal(BigInt(fresh.downvote_manabar.current_mana), kFull / 4n);
  assert.equal(fresh.voting_power, 10000);

  await client.broadcast.vote({ voter: 'alice', author: 'bob', permlink: 'mana-post', weight: 10000 },
    keyOf('alice', 'posting'));
  const used = kFull / 50n;
  const [vote] = await client.database.call('get_active_votes', ['bob', 'mana-post']);
  assert.equal(BigInt(vote.rshares), used - 50000000n);

  // The bar as of the head: what is left after the vote, plus what the
  // seconds since the vote regenerated.
  const voted = await account('alice');
  const { time: head } = await client.database.getDynamicGlobalProperties();
  const at = BigInt(voted.voting_manabar.last_update_time);
  assert.equal(at, seconds(head));
  const regenerated = (kFull * (at - seconds(vote.time))) / kFiveDays;
  assert.equal(BigInt(voted.voting_manabar.current_mana), kFull - used + regenerated);
  assert.equal(voted.voting_power, 9800);
  const rc = await client.rc.getVPMana('alice');
  assert.equal(BigInt(rc.max_mana), kFull);

  // Five days of blocks later the bar is full again, stamped with the new
  // head time.
  await generate(144000);
  const later = await account('alice');
  const { time: laterHead } = await client.database.getDynamicGlobalProperties();
  assert.equal(BigInt(later.voting_manabar.current_mana), kFull);
  assert.equal(BigInt(later.voting_manabar.last_update_time), seconds(laterHead));
  assert.equal(later.voting_power, 10000);
});

test('a transaction is refused once generated blocks pass its expiration', async () => {
  const props = await client.database.getDynamicGlobalProperties();
  const transaction = {
    ref_block_num: props.head_block_number & 0xffff,
    ref_block_prefix: Buffer.from(props.head_block_id, 'hex').readUInt32LE(4),
    expiration: new Date((Number(seconds(props.time)) + 60) * 1000).toISOString().slice(0, 19),
    operations: [['transfer', { from: 'alice', to: 'bob', amount: '1.000 HIVE', memo: 'late' }]],
    extensions: [],
  };
  const signed = client.broadcast.sign(transaction, keyOf('alice'));
  await generate(30);  // 90 s
  await assert.rejects(client.broadcast.send(signed), (err) => {
    assert.match(err.message, /transaction expiration exception: expiration \S+ is not after the head block time/);
    return true;
  });
  assert.equal((await account('alice')).balance, '500.000 HIVE');
});

test('an account without resource credits is refused until it holds vests', async () => {
  const dust = PrivateKey.fromSeed('quillfin-rc-dust');
  const pub = dust.createPublic('STM').toString();
  await client.call('test_api', 'create_account', { name: 'dust', keys: { active: pub, posting: pub } });
  await client.call('test_api', 'set_balance', { account: 'dust', hive: '10.000 HIVE', vests: '0.000001 VESTS' });
  const [poor] = await client.rc.findRCAccounts(['dust']);
  assert.equal(BigInt(poor.max_rc), 1n);
  assert.equal(BigInt(poor.rc_manabar.current_mana), 1n);

  const transfer = [['transfer', { from: 'dust', to: 'bob', amount: '1.000 HIVE', memo: '' }]];
  await assert.rejects(client.broadcast.sendOperations(transfer, dust), (err) => {
    assert.match(err.message,
      /Account: dust has 1 RC, needs \d+ RC\. Please wait to transact or power up HIVE\./);
    return true;
  });
  assert.equal((await account('dust')).balance, '10.000 HIVE');

  // 1,000 VESTS are 1,000,000,000 RC: enough for a transfer, whose cost
  // the bar then lacks.
  await client.call('test_api', 'set_balance', { account: 'dust', vests: '1000.000000 VESTS' });
  await client.broadcast.sendOperations(transfer, dust);
  assert.equal((await account('dust')).balance, '9.000 HIVE');
  const [paid] = await client.rc.findRCAccounts(['dust']);
  assert.equal(BigInt(paid.max_rc), 1000000000n);
  const spent = 1000000000n - BigInt(paid.rc_manabar.current_mana);
  assert.ok(spent > 150000000n && spent < 300000000n, `spent ${spent}`);
});
