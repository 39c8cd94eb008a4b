// dhive against the community layer of a running quillfin server: posts,
// replies, votes, follows and reblogs broadcast with dhive, read back as a
// front end reads them: ranked lists paged by their last post, blogs and
// feeds with reblogs, whole threads, and notifications.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;

let server;
let client;
let alice;
let bob;

const post = (author, permlink, body = 'A post.') => ({
  parent_author: '',
  parent_permlink: 'social',
  author,
  permlink,
  title: `Title of ${permlink}`,
  body,
  json_metadata: JSON.stringify({ tags: ['social'] }),
});
const reply = (author, permlink, parentAuthor, parentPermlink, body = 'A reply.') => ({
  parent_author: parentAuthor,
  parent_permlink: parentPermlink,
  author,
  permlink,
  title: '',
  body,
  json_metadata: '{}',
});
const follow = (follower, following, what, key) =>
  client.broadcast.json(
    {
      id: 'follow',
      required_auths: [],
      required_posting_auths: [follower],
      json: JSON.stringify(['follow', { follower, following, what }]),
    },
    key,
  );
const reblog = (account, author, permlink, key) =>
  client.broadcast.json(
    {
      id: 'follow',
      required_auths: [],
      required_posting_auths: [account],
      json: JSON.stringify(['reblog', { account, author, permlink }]),
    },
    key,
  );
const refs = (posts) => posts.map((p) => `${p.author}/${p.permlink}`);

before(async () => {
  server = await startServer();
  client = new Client(server.url, { timeout: 10000, failoverThreshold: 1 });
  alice = PrivateKey.fromString(server.keys.alice.postingWif);
  bob = PrivateKey.fromString(server.keys.bob.postingWif);
  for (let i = 0; i < 25; i++) await client.broadcast.comment(post('alice', `p${i}`), alice);
  await client.broadcast.comment(post('bob', 'b1', 'Hello @alice.'), bob);
  await client.broadcast.comment(reply('bob', 'r1', 'alice', 'p24'), bob);
  await client.broadcast.comment(reply('alice', 'r2', 'bob', 'r1'), alice);
  await client.broadcast.comment(reply('bob', 'r3', 'alice', 'r2'), bob);
  await client.broadcast.vote({ voter: 'bob', author: 'alice', permlink: 'p24', weight: 10000 }, bob);
  await follow('alice', 'bob', ['blog'], alice);
  await follow('bob', 'alice', ['blog'], bob);
  await reblog('bob', 'alice', 'p3', bob);
});

after(() => server?.stop());

test('ranked posts page by their last post: every root post once, no reply', async () => {
  const seen = [];
  let start = {};
  for (let page = 0; page < 10; page++) {
    const posts = await client.hivemind.getRankedPosts({ sort: 'created', limit: 7, ...start });
    if (posts.length === 0) break;
    for (const p of posts) {
      assert.equal(p.depth, 0, `${p.author}/${p.permlink} is a reply`);
      // What a front end's vote button reads.
      assert.equal(typeof p.payout_at, 'string');
      assert.equal(p.payout_at.indexOf('.'), -1);
    }
    seen.push(...refs(posts));
    const last = posts[posts.length - 1];
    start = { start_author: last.author, start_permlink: last.permlink };
  }
  assert.equal(seen.length, 26);
  assert.equal(new Set(seen).size, 26, 'a post came twice');
  for (const sort of ['trending', 'hot']) {
    const posts = await client.hivemind.getRankedPosts({ sort, limit: 1 });
    // The one voted post ranks first.
    assert.deepEqual(refs(posts), ['alice/p24'], sort);
  }
  await assert.rejects(client.hivemind.getRankedPosts({ sort: 'promoted' }), /Unsupported sort/);
});

test('blogs hold reblogs and feeds the followed blogs, as bridge and condenser list them', async () => {
  // The reblog and bob's post may share a second: their order is the store's.
  const sorted = (posts) => refs(posts).sort();
  const entry = (posts, ref) => posts.find((p) => `${p.author}/${p.permlink}` === ref);
  const blog = await client.hivemind.getAccountPosts({ sort: 'blog', account: 'bob' });
  assert.deepEqual(sorted(blog), ['alice/p3', 'bob/b1']);
  assert.deepEqual(entry(blog, 'alice/p3').reblogged_by, ['bob']);
  assert.equal(entry(blog, 'bob/b1').reblogged_by, undefined);
  const feed = await client.call('bridge', 'get_account_posts', { sort: 'feed', account: 'alice' });
  assert.deepEqual(sorted(feed), ['alice/p3', 'bob/b1']);
  assert.deepEqual(entry(feed, 'alice/p3').reblogged_by, ['bob']);
  const condenserFeed = await client.database.getDiscussions('feed', { tag: 'alice', limit: 10 });
  assert.deepEqual(sorted(condenserFeed), ['alice/p3', 'bob/b1']);
  assert.deepEqual(entry(condenserFeed, 'alice/p3').reblogged_by, ['bob']);
  const condenserBlog = await client.database.getDiscussions('blog', { tag: 'bob', limit: 10 });
  assert.deepEqual(refs(condenserBlog), refs(blog));
  const entries = await client.call('condenser_api', 'get_blog', ['bob', 0, 10]);
  assert.deepEqual(
    entries.map((e) => [e.blog, e.entry_id, `${e.comment.author}/${e.comment.permlink}`]),
    refs(blog).map((ref, i) => ['bob', 1 - i, ref]),
  );
  // A page after the first entry holds the other.
  const rest = await client.hivemind.getAccountPosts({
    sort: 'blog',
    account: 'bob',
    start_author: blog[0].author,
    start_permlink: blog[0].permlink,
  });
  assert.deepEqual(refs(rest), [refs(blog)[1]]);
  const comments = await client.hivemind.getAccountPosts({ sort: 'comments', account: 'bob' });
  assert.deepEqual(refs(comments), ['bob/r3', 'bob/r1']);
  const replies = await client.call('bridge', 'get_account_posts', { sort: 'replies', account: 'alice' });
  assert.deepEqual(refs(replies), ['bob/r3', 'bob/r1']);
});

test('a discussion holds the whole thread and every count', async () => {
  const thread = await client.call('bridge', 'get_discussion', { author: 'alice', permlink: 'p24' });
  assert.deepEqual(Object.keys(thread), ['alice/p24', 'bob/r1', 'alice/r2', 'bob/r3']);
  assert.equal(thread['alice/p24'].children, 3);
  assert.deepEqual(thread['alice/p24'].replies, ['bob/r1']);
  assert.equal(thread['bob/r3'].depth, 3);
  assert.equal(thread['bob/r3'].url, '/social/@alice/p24#@bob/r3');
  assert.equal(thread['bob/r3'].title, 'RE: Title of p24');
  const content = await client.database.call('get_content', ['alice', 'p24']);
  assert.equal(content.children, 3);
  assert.equal(content.root_title, 'Title of p24');
  assert.equal(content.body_length, 'A post.'.length);
  assert.ok(Number(content.net_rshares) > 0);
});

test('notifications follow replies, votes, mentions and follows', async () => {
  const notes = await client.hivemind.getAccountNotifications({ account: 'alice', limit: 100 });
  const kinds = notes.map((n) => `${n.type} ${n.url}`);
  for (const want of [
    'reply @bob/r1',
    'reply_comment @bob/r3',
    'vote @alice/p24',
    'mention @bob/b1',
    'follow @bob',
    'reblog @alice/p3',
  ]) {
    assert.ok(kinds.includes(want), `${want} missing from ${kinds.join(', ')}`);
  }
  for (const n of notes) {
    assert.match(n.id, /^\d+$/);
    assert.equal(typeof n.score, 'number');
    assert.match(n.date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$/);
  }
  const ids = notes.map((n) => BigInt(n.id));
  assert.deepEqual([...ids].sort((a, b) => (a > b ? -1 : a < b ? 1 : 0)), ids, 'newest first');
  const unread = await client.call('bridge', 'unread_notifications', { account: 'alice' });
  assert.deepEqual(unread, { lastread: null, unread: notes.length });
});
