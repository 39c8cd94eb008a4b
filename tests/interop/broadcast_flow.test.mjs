// dhive broadcasting to a running quillfin server: dhive reads the head,
// signs a transfer with alice's printed WIF and sends it with its normal
// broadcast call; the receipt carries the id dhive computes, the balances
// move, the transaction can be read back and turns irreversible once debug
// blocks pass it. In -strict the server checks who signed: bob's key is
// refused for alice's transfer, alice's accepted.
//
// Starts the built servers itself, on free ports in memory mode. The
// server's path comes in QUILLFIN_BINARY, for example:
//   QUILLFIN_BINARY=../../build/quillfin node --test broadcast_flow.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import dhive from '@hiveio/dhive';

const { Client, PrivateKey, cryptoUtils } = dhive;
const binary = process.env.QUILLFIN_BINARY;

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// The start-up listing of one account: active key and WIF, posting key and WIF.
const listing = (name) =>
  new RegExp(
    `@${name}\\n\\s+\\u{1F511} Active  - Pub: (STM\\w+)\\n\\s+- WIF: (\\w+)\\n` +
      `\\s+\\u{1F511} Posting - Pub: (STM\\w+)\\n\\s+- WIF: (\\w+)\\n`,
    'u',
  );

// One running server with its output, its client and the printed keys.
class Server {
  constructor(args) {
    this.args = args;
    this.stdout = '';
    this.stderr = '';
    this.exited = null;
  }

  async start() {
    const port = await freePort();
    this.url = `http://127.0.0.1:${port}`;
    this.proc = spawn(binary, [`-port=${port}`, ...this.args], { stdio: ['ignore', 'pipe', 'pipe'] });
    this.proc.stdout.setEncoding('utf8').on('data', (d) => { this.stdout += d; });
    this.proc.stderr.setEncoding('utf8').on('data', (d) => { this.stderr += d; });
    this.proc.on('exit', (code, signal) => { this.exited = signal ?? code; });
    this.proc.on('error', (err) => { this.exited = err.message; });
    await this.waitFor('the status page', async () => {
      try {
        return (await fetch(this.url)).ok;
      } catch {
        return false;
      }
    });
    await this.waitFor('the key listing', () => listing('bob').test(this.stdout));
    this.keys = {};
    for (const name of ['alice', 'bob']) {
      const [, active, activeWif, posting, postingWif] = this.stdout.match(listing(name));
      this.keys[name] = { active, activeWif, posting, postingWif };
    }
    this.client = new Client(this.url, { timeout: 5000, failoverThreshold: 1 });
  }

  // Waits until `ready()` holds, failing at once if the server has died.
  async waitFor(what, ready, ms = 20000) {
    const deadline = Date.now() + ms;
    for (;;) {
      if (this.exited !== null) throw new Error(`server exited (${this.exited}) before ${what}\n${this.stderr}`);
      if (await ready()) return;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}\n${this.stdout}\n${this.stderr}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  stop() {
    if (this.proc && this.exited === null) this.proc.kill('SIGTERM');
  }

  async balances() {
    const accounts = await this.client.database.getAccounts(['alice', 'bob']);
    return accounts.map((a) => a.balance);
  }

  // Sends a transfer through dhive's own broadcast call and returns the
  // server's receipt as answered, the transaction dhive sent, and dhive's
  // confirmation.
  async transfer(data, wif) {
    const broadcast = this.client.broadcast;
    const call = broadcast.call.bind(broadcast);
    let receipt;
    let sent;
    broadcast.call = async (method, params) => {
      sent = params[0];
      receipt = await call(method, params);
      return receipt;
    };
    try {
      const confirmation = await broadcast.transfer(data, PrivateKey.fromString(wif));
      return { receipt, sent, confirmation };
    } finally {
      broadcast.call = call;
    }
  }
}

const permissive = new Server([]);
const strict = new Server(['-strict']);

before(async () => {
  assert.ok(binary, 'QUILLFIN_BINARY names the quillfin server binary');
  await Promise.all([permissive.start(), strict.start()]);
});

after(() => {
  permissive.stop();
  strict.stop();
});

test('a transfer signed and sent by dhive is applied, stored and turns irreversible', async () => {
  const server = permissive;
  const props = await server.client.database.getDynamicGlobalProperties();
  const data = { from: 'alice', to: 'bob', amount: '12.345 HIVE', memo: 'tea & cake <3' };
  const { receipt, sent, confirmation } = await server.transfer(data, server.keys.alice.activeWif);

  const dhiveId = cryptoUtils.generateTrxId(sent);
  assert.match(receipt.id, /^[0-9a-f]{40}$/);
  assert.equal(receipt.id, dhiveId);
  assert.equal(confirmation.id, dhiveId);
  assert.equal(receipt.expired, false);
  assert.equal(receipt.trx_num, 1);
  assert.ok(receipt.block_num >= props.head_block_number + 1, `${receipt.block_num}`);
  assert.equal(sent.ref_block_num, props.head_block_number & 0xffff);
  assert.ok(
    server.stderr.includes(`Transaction verified successfully. Recovered signing key(s): [${server.keys.alice.active}]`),
    server.stderr,
  );

  assert.deepEqual(await server.balances(), ['487.655 HIVE', '262.345 HIVE']);

  const record = await server.client.call('condenser_api', 'get_transaction', [receipt.id]);
  assert.equal(record.transaction_id, receipt.id);
  assert.equal(record.block_num, receipt.block_num);
  assert.equal(record.transaction_num, 1);
  assert.equal(record.ref_block_num, sent.ref_block_num);
  assert.equal(record.ref_block_prefix, sent.ref_block_prefix);
  assert.equal(record.expiration, sent.expiration);
  assert.deepEqual(record.operations, [['transfer', data]]);
  assert.deepEqual(record.signatures, sent.signatures);
  // The record read back is the transaction dhive signed.
  assert.equal(cryptoUtils.generateTrxId(record), receipt.id);

  const status = () =>
    server.client.call('transaction_status_api', 'find_transaction', { transaction_id: receipt.id });
  assert.deepEqual(await status(), { status: 'within_reversible_block' });
  const head = await server.client.call('debug_node_api', 'debug_generate_blocks', [20]);
  assert.ok(head >= receipt.block_num + 10, `${head}`);
  assert.deepEqual(await status(), { status: 'within_irreversible_block' });
});

test('in strict mode only the owner of the funds may sign', async () => {
  const server = strict;
  const data = { from: 'alice', to: 'bob', amount: '1.000 HIVE', memo: 'strict' };

  await assert.rejects(server.transfer(data, server.keys.bob.activeWif), (err) => {
    assert.equal(err.name, 'RPCError');
    assert.match(err.message, /transaction validation failed: missing active authority of alice/);
    return true;
  });
  // The posting key does not move funds either.
  await assert.rejects(server.transfer(data, server.keys.alice.postingWif), /missing active authority of alice/);
  assert.deepEqual(await server.balances(), ['500.000 HIVE', '250.000 HIVE']);

  const { receipt, sent } = await server.transfer(data, server.keys.alice.activeWif);
  assert.equal(receipt.id, cryptoUtils.generateTrxId(sent));
  assert.deepEqual(await server.balances(), ['499.000 HIVE', '251.000 HIVE']);

  // What alice has not got is refused before anyone's signature counts.
  await assert.rejects(
    server.transfer({ ...data, amount: '1000.000 HIVE' }, server.keys.alice.activeWif),
    /insufficient funds: active balance has 499.000 HIVE, required 1000.000 HIVE/,
  );
});
