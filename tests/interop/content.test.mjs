// dhive broadcasting a post and a reply to a running quillfin server with
// alice's and bob's printed posting keys, then reading them back through
// dhive's content and discussion calls and the community layer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;

let server;
let client;

before(async () => {
  server = await startServer();
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1 });
});

after(() => server?.stop());

test('a post and a reply broadcast with dhive read back through dhive and bridge', async () => {
  const post = {
    parent_author: '',
    parent_permlink: 'quillfin',
    author: 'alice',
    permlink: 'hello-world',
    title: 'Hello <world> & all',
    body: 'First post from dhive.',
    json_metadata: JSON.stringify({ tags: ['quillfin', 'test'], app: 'dhive' }),
  };
  const reply = {
    parent_author: 'alice',
    parent_permlink: 'hello-world',
    author: 'bob',
    permlink: 're-hello-world',
    title: '',
    body: 'A reply from bob.',
    json_metadata: '{}',
  };
  const r1 = await client.broadcast.comment(post, PrivateKey.fromString(server.keys.alice.postingWif));
  assert.match(r1.id, /^[0-9a-f]{40}$/);
  const r2 = await client.broadcast.comment(reply, PrivateKey.fromString(server.keys.bob.postingWif));
  assert.match(r2.id, /^[0-9a-f]{40}$/);

  const content = await client.database.call('get_content', ['alice', 'hello-world']);
  assert.equal(content.author, 'alice');
  assert.equal(content.title, post.title);
  assert.equal(content.body, post.body);
  assert.equal(content.parent_permlink, 'quillfin');

  const replies = await client.database.call('get_content_replies', ['alice', 'hello-world']);
  assert.deepEqual(replies.map((r) => `${r.author}/${r.permlink}`), ['bob/re-hello-world']);

  const blog = await client.database.getDiscussions('blog', { tag: 'alice', limit: 10 });
  assert.ok(Array.isArray(blog));

  const bridged = await client.call('bridge', 'get_post', { author: 'alice', permlink: 'hello-world' });
  assert.equal(bridged.url, '/quillfin/@alice/hello-world');
  assert.equal(bridged.category, 'quillfin');
  assert.equal(bridged.depth, 0);
  assert.deepEqual(bridged.json_metadata, { app: 'dhive', tags: ['quillfin', 'test'] });
  assert.equal(bridged.post_id, 850618206);

  const discussion = await client.call('bridge', 'get_discussion', { author: 'alice', permlink: 'hello-world' });
  assert.deepEqual(Object.keys(discussion).sort(), ['alice/hello-world', 'bob/re-hello-world']);
  // The reply files under its root's category.
  assert.equal(discussion['bob/re-hello-world'].category, 'quillfin');
  assert.equal(discussion['bob/re-hello-world'].url, '/quillfin/@alice/hello-world#@bob/re-hello-world');
  assert.equal(discussion['bob/re-hello-world'].depth, 1);

  const history = await client.database.call('get_account_history', ['bob', -1, 10]);
  assert.equal(history.length, 1);
  assert.equal(history[0][1].trx_id, r2.id);
  assert.equal(history[0][1].op[0], 'comment');
});
