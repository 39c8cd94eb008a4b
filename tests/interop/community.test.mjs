// dhive against the communities of a running quillfin server: a community
// account created with account_create, its properties and roles set and a
// subscription made by "community" custom_json operations, read back
// through dhive's hivemind helpers and the bridge's community post lists
// (pinned first, muted posts gray and under the muted sort).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;

const kTown = 'hive-142857';

let server;
let client;
let alice;
let bob;
let town;

const community = (actor, key, action, params) =>
  client.broadcast.json(
    {
      id: 'community',
      required_auths: [],
      required_posting_auths: [actor],
      json: JSON.stringify([action, { community: kTown, ...params }]),
    },
    key,
  );
const post = (author, permlink, key) =>
  client.broadcast.comment(
    {
      parent_author: '',
      parent_permlink: kTown,
      author,
      permlink,
      title: `Title of ${permlink}`,
      body: 'In town.',
      json_metadata: JSON.stringify({ tags: [kTown] }),
    },
    key,
  );
// Moves the head a block on, so that what follows has a later time.
const nextBlock = () => client.call('debug_node_api', 'debug_generate_blocks', ['', 1]);
const refs = (posts) => posts.map((p) => `${p.author}/${p.permlink}`);

before(async () => {
  server = await startServer();
  client = new Client(server.url, { timeout: 10000, failoverThreshold: 1 });
  alice = PrivateKey.fromString(server.keys.alice.postingWif);
  bob = PrivateKey.fromString(server.keys.bob.postingWif);
  town = PrivateKey.fromLogin(kTown, 'town password', 'posting');
  const pub = (role) => PrivateKey.fromLogin(kTown, 'town password', role).createPublic().toString();
  const authority = (role) => ({ weight_threshold: 1, account_auths: [], key_auths: [[pub(role), 1]] });
  await client.broadcast.sendOperations(
    [
      [
        'account_create',
        {
          fee: '3.000 HIVE',
          creator: 'alice',
          new_account_name: kTown,
          owner: authority('owner'),
          active: authority('active'),
          posting: authority('posting'),
          memo_key: pub('memo'),
          json_metadata: '',
        },
      ],
    ],
    PrivateKey.fromString(server.keys.alice.activeWif),
  );
  await community(kTown, town, 'updateProps', { props: { title: 'Town Square', about: 'Talk of the town' } });
  await community(kTown, town, 'setRole', { account: 'alice', role: 'mod' });
  // A block apart, so that creation times (the head's) order them.
  await post('bob', 'first', bob);
  await nextBlock();
  await post('bob', 'second', bob);
  await nextBlock();
  await post('alice', 'third', alice);
});

after(() => server?.stop());

test('a created community account is listed with the properties its owner set', async () => {
  const [listed] = await client.hivemind.listCommunities({ limit: 10 });
  assert.equal(listed.name, kTown);
  assert.equal(listed.title, 'Town Square');
  assert.equal(listed.about, 'Talk of the town');
  assert.equal(listed.type_id, 1);
  assert.match(listed.created_at, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  const detail = await client.hivemind.getCommunity({ name: kTown, observer: 'alice' });
  assert.deepEqual(detail.team, [[kTown, 'owner', ''], ['alice', 'mod', '']]);
  assert.deepEqual(detail.context, { role: 'mod', subscribed: false, title: '' });
});

test('a subscription is read back by every community method', async () => {
  await community('bob', bob, 'subscribe', {});
  await community('bob', bob, 'subscribe', {}); // twice is once
  const detail = await client.hivemind.getCommunity({ name: kTown, observer: 'bob' });
  assert.equal(detail.subscribers, 1);
  assert.deepEqual(detail.context, { role: 'guest', subscribed: true, title: '' });
  assert.deepEqual(await client.hivemind.listAllSubscriptions('bob'), [[kTown, 'Town Square', 'guest', '']]);
  const subscribers = await client.call('bridge', 'list_subscribers', { community: kTown });
  assert.deepEqual(subscribers.map((s) => s.slice(0, 3)), [['bob', 'guest', null]]);
  assert.deepEqual(await client.call('bridge', 'get_community_context', { name: kTown, account: 'bob' }), {
    role: 'guest',
    subscribed: true,
    title: '',
  });
  // The observer's communities make the "my" feed.
  const mine = await client.hivemind.getRankedPosts({ sort: 'created', tag: 'my', observer: 'bob' });
  assert.deepEqual(refs(mine), ['alice/third', 'bob/second', 'bob/first']);
  await community('bob', bob, 'unsubscribe', {});
  assert.deepEqual(await client.hivemind.listAllSubscriptions('bob'), []);
  assert.equal((await client.hivemind.getCommunity({ name: kTown })).subscribers, 0);
});

test('the community post lists: pinned first, muted posts gray, roles and titles shown', async () => {
  // A guest's moderation counts for nothing; the mod's does.
  await community('bob', bob, 'pinPost', { account: 'bob', permlink: 'first' });
  await community('alice', alice, 'pinPost', { account: 'bob', permlink: 'first' });
  await community('alice', alice, 'mutePost', { account: 'bob', permlink: 'second', notes: 'off topic' });
  await community('alice', alice, 'setUserTitle', { account: 'bob', title: 'Town crier' });

  const created = await client.hivemind.getRankedPosts({ sort: 'created', tag: kTown });
  assert.deepEqual(refs(created), ['bob/first', 'alice/third', 'bob/second']);
  const [first, third, second] = created;
  assert.equal(first.stats.is_pinned, true);
  assert.equal(third.stats.is_pinned, undefined);
  assert.equal(second.stats.gray, true);
  assert.deepEqual(second.stats.muted_reasons, [0]);
  for (const p of created) {
    assert.equal(p.community, kTown);
    assert.equal(p.community_title, 'Town Square');
  }
  assert.equal(first.author_title, 'Town crier');
  assert.equal(third.author_role, 'mod');

  // Paging from the pinned post goes on without repeating it.
  const rest = await client.hivemind.getRankedPosts({
    sort: 'created', tag: kTown, start_author: 'bob', start_permlink: 'first', limit: 5,
  });
  assert.deepEqual(refs(rest), ['alice/third', 'bob/second']);
  const trending = await client.hivemind.getRankedPosts({ sort: 'trending', tag: kTown });
  assert.equal(refs(trending)[0], 'bob/first');
  assert.deepEqual(refs(await client.hivemind.getRankedPosts({ sort: 'muted', tag: kTown })), ['bob/second']);
  // The community's posts are on its authors' posts tabs, not their blogs.
  const posts = await client.hivemind.getAccountPosts({ sort: 'posts', account: 'bob' });
  assert.deepEqual(refs(posts), ['bob/second', 'bob/first']);
  assert.deepEqual(await client.hivemind.getAccountPosts({ sort: 'blog', account: 'bob' }), []);

  await community('alice', alice, 'unmutePost', { account: 'bob', permlink: 'second', notes: 'fine after all' });
  assert.deepEqual(await client.hivemind.getRankedPosts({ sort: 'muted', tag: kTown }), []);
  const [again] = await client.hivemind.getRankedPosts({ sort: 'created', tag: kTown, limit: 1,
    start_author: 'alice', start_permlink: 'third' });
  assert.equal(again.stats.gray, false);
});
