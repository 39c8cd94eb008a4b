// The explorer page in a real browser: Debian's chromium, headless, driven by
// playwright-core against a freshly seeded server. The page loads at / (a
// browser's Accept) and follows the head as blocks arrive; a transfer dhive
// broadcasts is found by its id through the search box; alice's account page
// shows the balance and the keys the API and the start-up listing give. Each
// step leaves a screenshot in QUILLFIN_ARTIFACTS (the build tree under ctest).
// A client that asks for no page (curl) still gets the status text, byte for
// byte as before the page existed.
//
// Skipped, saying so, only when no chromium is on PATH (scripts/install-deps.sh
// installs it). Run by hand:
//   QUILLFIN_BINARY=../../build/quillfin node --test explorer_browser.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import dhive from '@hiveio/dhive';
import { launchBrowser, skip } from './chromium.mjs';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;

const artifacts = process.env.QUILLFIN_ARTIFACTS ?? path.join(os.tmpdir(), 'quillfin-explorer-artifacts');
const screenshot = (page, name) => page.screenshot({ path: path.join(artifacts, name), fullPage: true });

let server;
let client;
let browser;
let page;
let pageErrors = [];

before(async () => {
  if (skip) return;
  mkdirSync(artifacts, { recursive: true });
  server = await startServer();
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1 });
  browser = await launchBrowser();
  ({ page, errors: pageErrors } = browser);
});

after(async () => {
  await browser?.close();
  server?.stop();
});

// The raw bytes of one HTTP exchange on a fresh connection.
function rawExchange(url, request) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), hostname);
    const chunks = [];
    socket.on('data', (d) => chunks.push(d));
    socket.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    socket.on('error', reject);
    socket.write(request);
  });
}

const headNumber = async () => Number(await page.locator('#head-number').textContent());

test('curl gets the status text at /, byte for byte as before', { skip }, async () => {
  const port = new URL(server.url).port;
  const curl = `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\nConnection: close\r\n\r\n`;
  const body = `\u{1F6F8} Quillfin Mock Hive Server is running!\nMode: Ephemeral (In-Memory)\nPort: ${port}\nTime: `;
  const want = new RegExp(
    '^HTTP/1\\.1 200 OK\r\nAccess-Control-Allow-Origin: \\*\r\nContent-Type: text/plain\r\n' +
      `Connection: close\r\nContent-Length: ${Buffer.byteLength(body) + 21}\r\n\r\n` +
      `${body.replace(/[()]/g, '\\$&')}\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n$`,
    'u');
  for (const request of [curl, curl.replace('Accept: */*\r\n', '')]) {
    const answer = await rawExchange(server.url, request);
    assert.match(answer, want);
  }
});

test('the page at / follows the head as blocks arrive', { skip }, async () => {
  await page.goto(`${server.url}/`);
  assert.equal(await page.title(), 'Quillfin explorer');
  await page.waitForFunction(() => /^\d+$/.test(document.getElementById('head-number').textContent));
  const first = await headNumber();
  const { head_block_number: apiHead } = await client.database.getDynamicGlobalProperties();
  assert.ok(apiHead >= first, `the page's head ${first} is one the API answered (now ${apiHead})`);
  assert.equal(await page.locator('#head-mode').textContent(), 'permissive');
  // A block every 3 s: the number moves without a reload.
  await page.waitForFunction((n) => Number(document.getElementById('head-number').textContent) > n, first, {
    timeout: 15000,
  });
  assert.ok((await headNumber()) > first);
  // The head block is among the recent ones.
  await page.waitForFunction(() => {
    const head = document.getElementById('head-number').textContent;
    return document.querySelector(`#recent-blocks a.block[href="#/block/${head}"]`) !== null;
  }, null, { timeout: 5000 });
  await screenshot(page, 'explorer-head.png');
});

test('a broadcast transfer is found by its id through the search box', { skip }, async () => {
  const transfer = { from: 'alice', to: 'bob', amount: '1.234 HIVE', memo: 'seen in the explorer' };
  const receipt = await client.broadcast.transfer(transfer, PrivateKey.fromString(server.keys.alice.activeWif));
  assert.match(receipt.id, /^[0-9a-f]{40}$/);

  await page.fill('#search', receipt.id);
  await page.press('#search', 'Enter');
  const line = page.locator('.tx-ops .op-line').first();
  await line.waitFor({ timeout: 10000 });
  assert.equal(await line.getAttribute('title'), "alice → bob 1.234 HIVE 'seen in the explorer'");
  assert.equal(await page.locator('[data-field="transaction_id"]').textContent(), receipt.id);
  assert.equal(await page.locator('#view a.block').first().textContent(), `#${receipt.block_num}`);
  assert.equal(new URL(page.url()).hash, `#/tx/${receipt.id}`);
  await screenshot(page, 'explorer-transfer.png');
});

test("alice's account page shows the balance the API answers and her printed keys", { skip }, async () => {
  await page.fill('#search', 'alice');
  await page.press('#search', 'Enter');
  const [alice] = await client.database.getAccounts(['alice']);
  const balance = page.locator('[data-field="balance"]');
  await balance.waitFor({ timeout: 10000 });
  assert.equal(await balance.textContent(), alice.balance);
  assert.equal(await page.locator('[data-field="hbd_balance"]').textContent(), alice.hbd_balance);
  assert.equal(await page.locator('[data-field="active_private_key"]').textContent(), server.keys.alice.activeWif);
  assert.equal(await page.locator('[data-field="posting_private_key"]').textContent(), server.keys.alice.postingWif);
  // The history holds the transfer just sent, newest first.
  const newest = page.locator('.history-row .op-line').first();
  await newest.waitFor({ timeout: 10000 });
  assert.equal(await newest.getAttribute('title'), "alice → bob 1.234 HIVE 'seen in the explorer'");
  await screenshot(page, 'explorer-alice.png');
});

test('the page ran without script errors or refused loads', { skip }, () => {
  assert.deepEqual(pageErrors, []);
});
