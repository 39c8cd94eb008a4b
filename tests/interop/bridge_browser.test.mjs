// A small front end in a real browser: tests/interop/bridge_page, plain HTML
// and JavaScript calling the bridge methods with fetch, served from a local
// static server and pointed at a seeded quillfin server, in Debian's
// chromium, headless. Posts, a nested thread, a vote, a follow, a reblog and
// a profile are broadcast with dhive; the page must show the feed, the
// thread with every reply inside its parent, and the profile with its blog,
// reading the members a front end reads, with no console error.
//
// Skipped, saying so, only when no chromium is on PATH (scripts/install-deps.sh
// installs it; under CI a missing chromium fails). Run by hand:
//   QUILLFIN_BINARY=../../build/quillfin node --test bridge_browser.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import dhive from '@hiveio/dhive';
import { launchBrowser, skip } from './chromium.mjs';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;

const pageDir = path.join(path.dirname(fileURLToPath(import.meta.url)), 'bridge_page');
const artifacts = process.env.QUILLFIN_ARTIFACTS ?? path.join(os.tmpdir(), 'quillfin-bridge-artifacts');

let server;
let pages;
let pagesUrl;
let browser;

const comment = (author, permlink, parentAuthor, parentPermlink, title, body) => ({
  parent_author: parentAuthor,
  parent_permlink: parentPermlink,
  author,
  permlink,
  title,
  body,
  json_metadata: JSON.stringify(parentAuthor ? {} : { tags: [parentPermlink, 'browser'] }),
});

// Serves the page's files (and nothing else) on a free port.
function servePage() {
  const types = { '.html': 'text/html', '.js': 'text/javascript' };
  const files = new Map(['index.html', 'bridge_page.js'].map((f) => [`/${f}`, f]));
  const httpServer = http.createServer((req, res) => {
    const file = files.get(new URL(req.url, 'http://x').pathname);
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] });
    res.end(readFileSync(path.join(pageDir, file)));
  });
  return new Promise((resolve) => {
    httpServer.listen(0, '127.0.0.1', () => resolve(httpServer));
  });
}

before(async () => {
  if (skip) return;
  mkdirSync(artifacts, { recursive: true });
  server = await startServer();
  const client = new Client(server.url, { timeout: 10000, failoverThreshold: 1 });
  const alice = PrivateKey.fromString(server.keys.alice.postingWif);
  const bob = PrivateKey.fromString(server.keys.bob.postingWif);
  const json = (who, key, body) =>
    client.broadcast.json({ id: 'follow', required_auths: [], required_posting_auths: [who], json: JSON.stringify(body) }, key);

  await client.broadcast.sendOperations(
    [['account_update2', {
      account: 'alice', json_metadata: '', extensions: [],
      posting_json_metadata: JSON.stringify({ profile: { name: 'Alice Liddell', about: 'Down the rabbit hole' } }),
    }]],
    alice);
  // Each post a block after the one before, so that creation times (the
  // head's) order them.
  const nextBlock = () => client.call('debug_node_api', 'debug_generate_blocks', ['', 1]);
  await client.broadcast.comment(comment('alice', 'hello', '', 'garden', 'Hello garden', 'First post.'), alice);
  await nextBlock();
  await client.broadcast.comment(comment('bob', 'tea', '', 'party', 'Tea party', 'A very merry unbirthday.'), bob);
  await nextBlock();
  await client.broadcast.comment(comment('bob', 'r1', 'alice', 'hello', '', 'Welcome!'), bob);
  await nextBlock();
  await client.broadcast.comment(comment('alice', 'r2', 'bob', 'r1', '', 'Thank you.'), alice);
  await nextBlock();
  await client.broadcast.comment(comment('bob', 'r3', 'alice', 'r2', '', 'Anytime.'), bob);
  await nextBlock();
  await client.broadcast.comment(comment('bob', 'r4', 'alice', 'hello', '', 'Second reply.'), bob);
  await client.broadcast.vote({ voter: 'bob', author: 'alice', permlink: 'hello', weight: 10000 }, bob);
  await json('bob', bob, ['follow', { follower: 'bob', following: 'alice', what: ['blog'] }]);
  await json('alice', alice, ['reblog', { account: 'alice', author: 'bob', permlink: 'tea' }]);

  pages = await servePage();
  pagesUrl = `http://127.0.0.1:${pages.address().port}`;
  browser = await launchBrowser();
  const query = new URLSearchParams({ node: server.url, post: 'alice/hello', account: 'alice' });
  await browser.page.goto(`${pagesUrl}/index.html?${query}`);
  await browser.page.waitForFunction(() => document.body.dataset.ready, null, { timeout: 15000 });
  await browser.page.screenshot({ path: path.join(artifacts, 'bridge-page.png'), fullPage: true });
});

after(async () => {
  await browser?.close();
  pages?.close();
  server?.stop();
});

const refsOf = (selector) =>
  browser.page.$$eval(selector, (items) => items.map((e) => e.getAttribute('data-ref')));
const textOf = (selector) => browser.page.locator(selector).first().textContent();

test('the page rendered everything without a console error', { skip }, async () => {
  assert.equal(await browser.page.evaluate(() => document.body.dataset.ready), 'yes',
    await textOf('#errors'));
  assert.deepEqual(browser.errors, []);
});

test('the feed lists the root posts, newest first, with their payout and comments', { skip }, async () => {
  assert.deepEqual(await refsOf('#feed-list .feed-item'), ['bob/tea', 'alice/hello']);
  const hello = browser.page.locator('.feed-item[data-ref="alice/hello"]');
  assert.equal(await hello.locator('.title').textContent(), 'Hello garden');
  assert.equal(await hello.locator('.title').getAttribute('href'), '/garden/@alice/hello');
  assert.match(await hello.locator('.meta').textContent(), /1 votes · 4 comments$/);
  assert.match(await hello.locator('.payout').textContent(), /^\$\d+\.\d{3} on \d{4}-\d\d-\d\d$/);
  assert.equal(await hello.locator('.tags').textContent(), 'garden, browser');
});

test('the thread nests every reply inside its parent, in creation order', { skip }, async () => {
  assert.deepEqual(await refsOf('#thread [data-ref]'), ['alice/hello', 'bob/r1', 'alice/r2', 'bob/r3', 'bob/r4']);
  const nested = browser.page.locator(
    '#thread [data-ref="alice/hello"] > .children > [data-ref="bob/r1"] > .children > ' +
      '[data-ref="alice/r2"] > .children > [data-ref="bob/r3"]');
  assert.equal(await nested.locator('.body').textContent(), 'Anytime.');
  assert.equal(await nested.getAttribute('data-depth'), '3');
  assert.equal(await browser.page.locator('#thread .root > .title').textContent(), 'Hello garden');
  assert.equal(
    await browser.page.locator('#thread [data-ref="alice/hello"] > .children > [data-ref="bob/r4"]').count(), 1);
});

test('the profile shows the account, its counts and its blog with the reblog', { skip }, async () => {
  assert.equal(await textOf('#profile-card .name'), 'Alice Liddell');
  assert.equal(await textOf('#profile-card .about'), 'Down the rabbit hole');
  // Her post and her reply.
  assert.equal(await textOf('#profile-card .post-count'), '2');
  assert.equal(await textOf('#profile-card .followers'), '1');
  assert.equal(await textOf('#profile-card .following'), '0');
  // The reputation her posts show.
  const { result: { reputation } } = await server.call('bridge.get_profile', { account: 'alice' });
  const { result: post } = await server.call('bridge.get_post', { author: 'alice', permlink: 'hello' });
  assert.equal(reputation, post.author_reputation);
  assert.equal(await textOf('#profile-card .reputation'), String(Math.floor(reputation)));
  assert.deepEqual(await refsOf('#blog-list .blog-item'), ['bob/tea', 'alice/hello']);
  assert.equal(
    await browser.page.locator('.blog-item[data-ref="bob/tea"]').getAttribute('data-reblogged-by'), 'alice');
});
