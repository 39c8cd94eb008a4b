// Broadcast load: signed transfers sent to a running quillfin server over
// many keep-alive connections, printing accepted transactions per second.
//
//   node broadcast_bench.mjs --url http://127.0.0.1:8090 [--count 4000]
//        [--connections 64] [--workers 8]
//
// dhive signs every transfer (alice and bob in turn, each with its own memo,
// so every transaction has its own id) before the clock starts; the signing
// is spread over the worker threads, which then send their share over their
// connections. The server must run in permissive mode: the signing key is
// not one of the seeded accounts' keys, so -strict would refuse it. Every
// signature is still recovered by the server.
//
// dhive comes from tests/interop/node_modules (npm ci there first).
import { createRequire } from 'node:module';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import http from 'node:http';
import os from 'node:os';

const require = createRequire(new URL('../tests/interop/package.json', import.meta.url));
const dhive = require('@hiveio/dhive');

const kChainId = Buffer.from('beeab0de' + '0'.repeat(56), 'hex');

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

async function rpc(url, method, params) {
  const response = await fetch(url, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', method, params, id: 1 }),
  });
  const answer = await response.json();
  if (answer.error) throw new Error(`${method}: ${answer.error.message}`);
  return answer.result;
}

// One POST on the agent's keep-alive connections; resolves to the answer.
function post(agent, url, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(
      url,
      { method: 'POST', agent, headers: { 'content-type': 'application/json', 'content-length': body.length } },
      (response) => {
        const chunks = [];
        response.on('data', (c) => chunks.push(c));
        response.on('end', () => {
          try {
            resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')));
          } catch (err) {
            reject(err);
          }
        });
        response.on('error', reject);
      },
    );
    request.on('error', reject);
    request.end(body);
  });
}

async function runWorker() {
  const { url, first, count, connections, header } = workerData;
  const key = dhive.PrivateKey.fromSeed('quillfin broadcast bench');
  const bodies = [];
  for (let i = first; i < first + count; ++i) {
    const even = i % 2 === 0;
    const tx = {
      ...header,
      operations: [['transfer', {
        from: even ? 'alice' : 'bob', to: even ? 'bob' : 'alice', amount: '0.001 HIVE', memo: `bench ${i}`,
      }]],
      extensions: [],
    };
    const signed = dhive.cryptoUtils.signTransaction(tx, key, kChainId);
    bodies.push(Buffer.from(JSON.stringify({
      jsonrpc: '2.0', method: 'condenser_api.broadcast_transaction', params: [signed], id: i,
    })));
  }
  parentPort.postMessage({ ready: true });
  await new Promise((resolve) => parentPort.once('message', resolve));

  const agent = new http.Agent({ keepAlive: true, maxSockets: connections });
  let next = 0;
  let accepted = 0;
  let refused = 0;
  let failed = 0;
  let firstError = '';
  const lane = async () => {
    while (next < bodies.length) {
      const body = bodies[next++];
      try {
        const answer = await post(agent, url, body);
        if (answer.result && answer.result.id) {
          ++accepted;
        } else {
          ++refused;
          firstError ||= JSON.stringify(answer.error);
        }
      } catch (err) {
        ++failed;
        firstError ||= err.message;
      }
    }
  };
  await Promise.all(Array.from({ length: connections }, lane));
  agent.destroy();
  parentPort.postMessage({ accepted, refused, failed, firstError });
}

async function main() {
  const url = option('url', 'http://127.0.0.1:8090');
  const count = Number(option('count', 4000));
  const connections = Number(option('connections', 64));
  const workers = Math.max(1, Math.min(Number(option('workers', Math.min(8, os.cpus().length))), connections));

  const props = await rpc(url, 'condenser_api.get_dynamic_global_properties', []);
  const header = {
    ref_block_num: props.head_block_number & 0xffff,
    ref_block_prefix: Buffer.from(props.head_block_id, 'hex').readUInt32LE(4),
    expiration: new Date(Date.now() + 3600 * 1000).toISOString().slice(0, 19),
  };

  const pool = [];
  let first = 0;
  for (let w = 0; w < workers; ++w) {
    const share = Math.floor(count / workers) + (w < count % workers ? 1 : 0);
    const lanes = Math.floor(connections / workers) + (w < connections % workers ? 1 : 0);
    pool.push(new Worker(new URL(import.meta.url), {
      workerData: { url, first, count: share, connections: lanes, header },
    }));
    first += share;
  }
  const message = (worker) => new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  await Promise.all(pool.map(message));

  const start = process.hrtime.bigint();
  const results = pool.map(message);
  for (const worker of pool) worker.postMessage('go');
  const done = await Promise.all(results);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;

  const sum = (k) => done.reduce((s, d) => s + d[k], 0);
  const accepted = sum('accepted');
  console.log(`broadcast: ${count} signed transfers over ${connections} connections (${workers} client threads)`);
  console.log(`  accepted ${accepted}, refused ${sum('refused')}, failed ${sum('failed')} in ${seconds.toFixed(2)} s`);
  const firstError = done.map((d) => d.firstError).find((e) => e);
  if (firstError) console.log(`  first error: ${firstError}`);
  console.log(`  ${(accepted / seconds).toFixed(0)} accepted transactions/s`);
  await Promise.all(pool.map((w) => w.terminate()));
  if (accepted === 0) process.exitCode = 1;
}

if (isMainThread) {
  main().catch((err) => {
    console.error(err.message);
    process.exit(1);
  });
} else {
  runWorker();
}
