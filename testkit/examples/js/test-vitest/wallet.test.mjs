// The same isolation with vitest: one node per file, a revert before each
// test to the snapshot taken once.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Client, PrivateKey } from '@hiveio/dhive';
import { startNode } from 'quillfin-testkit';

describe('a wallet against quillfin (vitest)', () => {
  let node;
  let client;
  let clean;

  beforeAll(async () => {
    node = await startNode({ strict: true, keysSeed: 'vitest example' });
    client = new Client(node.url, { timeout: 10000 });
    clean = await node.snapshot();
  });
  beforeEach(async () => {
    await node.revert(clean);
  });
  afterAll(async () => {
    await node?.stop();
  });

  const balance = async (name) => (await client.database.getAccounts([name]))[0].balance;
  const send = (amount) =>
    client.broadcast.transfer(
      { from: 'alice', to: 'bob', amount, memo: 'test' },
      PrivateKey.fromString(node.accounts.alice.active),
    );

  it('a signed transfer moves funds', async () => {
    await send('10.000 HIVE');
    expect(await balance('alice')).toBe('490.000 HIVE');
  });

  it('sees none of the test before', async () => {
    expect(await balance('alice')).toBe('500.000 HIVE');
  });

  it('posts and votes, all gone for the next test', async () => {
    const posting = PrivateKey.fromString(node.accounts.alice.posting);
    await client.broadcast.comment(
      { parent_author: '', parent_permlink: 'test', author: 'alice', permlink: 'hello', title: 'Hello', body: 'Hi', json_metadata: '{}' },
      posting,
    );
    await client.broadcast.vote({ voter: 'alice', author: 'alice', permlink: 'hello', weight: 10000 }, posting);
    const post = await client.call('condenser_api', 'get_content', ['alice', 'hello']);
    expect(post.title).toBe('Hello');
    expect(post.active_votes.map((v) => v.voter)).toEqual(['alice']);
  });

  it('finds no post of the test before', async () => {
    const posts = await client.call('condenser_api', 'get_discussions_by_created', [{ tag: '', limit: 10 }]);
    expect(posts).toEqual([]);
  });
});

describe('a chosen genesis (vitest)', () => {
  it('starts with the accounts and head it names', async () => {
    const node = await startNode({
      keysSeed: 'genesis example',
      genesis: {
        head_block_number: 42,
        time: '2024-01-01T00:00:00',
        accounts: [{ name: 'shop', balance: '1000.000 HIVE' }, { name: 'customer', hbd_balance: '5.000 HBD' }],
      },
    });
    try {
      const client = new Client(node.url);
      expect(Object.keys(node.accounts)).toEqual(['shop', 'customer']);
      expect((await client.database.getDynamicGlobalProperties()).head_block_number).toBe(42);
      const [shop] = await client.database.getAccounts(['shop']);
      expect(shop.balance).toBe('1000.000 HIVE');
    } finally {
      await node.stop();
    }
  });
});
