// A mocha suite against one node for the whole file: every test starts from
// the same chain, because beforeEach reverts to the snapshot taken once.
import assert from 'node:assert/strict';
import { Client, PrivateKey } from '@hiveio/dhive';
import { startNode } from 'quillfin-testkit';

describe('a wallet against quillfin (mocha)', function () {
  let node;
  let client;
  let clean;

  before(async function () {
    node = await startNode({ strict: true, keysSeed: 'mocha example' });
    client = new Client(node.url, { timeout: 10000 });
    clean = await node.snapshot();
  });
  beforeEach(async function () {
    await node.revert(clean);
  });
  after(async function () {
    await node?.stop();
  });

  const balance = async (name) => (await client.database.getAccounts([name]))[0].balance;
  const send = (amount) =>
    client.broadcast.transfer(
      { from: 'alice', to: 'bob', amount, memo: 'test' },
      PrivateKey.fromString(node.accounts.alice.active),
    );

  it('keys come from the seed, as a wallet derives them from a password', function () {
    const derived = PrivateKey.fromLogin('alice', 'mocha example', 'active').toString();
    assert.equal(node.accounts.alice.active, derived);
  });

  it('a signed transfer moves funds, in a block that exists at once', async function () {
    const receipt = await send('10.000 HIVE');
    assert.equal(await balance('bob'), '260.000 HIVE');
    const props = await client.database.getDynamicGlobalProperties();
    assert.equal(props.head_block_number, receipt.block_num);
  });

  it('starts again from the clean chain', async function () {
    assert.equal(await balance('bob'), '250.000 HIVE');
    await send('1.000 HIVE');
    assert.equal(await balance('bob'), '251.000 HIVE');
  });

  it('funds and creates accounts without a transaction', async function () {
    await node.setBalance('bob', { hive: '1000.000 HIVE' });
    assert.equal(await balance('bob'), '1000.000 HIVE');
    const carol = await node.createAccount('carol');
    await client.broadcast.transfer(
      { from: 'bob', to: 'carol', amount: '1.000 HIVE', memo: '' },
      PrivateKey.fromString(node.accounts.bob.active),
    );
    assert.equal(await balance('carol'), '1.000 HIVE');
    assert.ok(carol.private_keys.active.startsWith('5'));
  });

  it('mines blocks on demand', async function () {
    const before = (await client.database.getDynamicGlobalProperties()).head_block_number;
    assert.equal(await node.mine(5), before + 5);
  });

  it('an impersonated account needs no signature under strict mode', async function () {
    const props = await client.database.getDynamicGlobalProperties();
    const unsigned = {
      ref_block_num: props.head_block_number & 0xffff,
      ref_block_prefix: Buffer.from(props.head_block_id, 'hex').readUInt32LE(4),
      expiration: new Date(Date.parse(props.time + 'Z') + 600_000).toISOString().slice(0, 19),
      operations: [['transfer', { from: 'bob', to: 'alice', amount: '5.000 HIVE', memo: '' }]],
      extensions: [],
      signatures: [],
    };
    await assert.rejects(node.call('condenser_api.broadcast_transaction', [unsigned]), /missing active authority of bob/);
    await node.impersonate('bob');
    await node.call('condenser_api.broadcast_transaction', [unsigned]);
    await node.stopImpersonating('bob');
    assert.equal(await balance('bob'), '245.000 HIVE');
  });
});
