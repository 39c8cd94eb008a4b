// Signs transfers with dhive and writes one broadcast request body per line,
// for the broadcast load benchmark (wrk sends them).
//
//   node sign_transfers.mjs --out FILE --count N --expiration 2026-12-21T14:00:00
//        [--workers 8]
//
// alice and bob send 0.001 HIVE to each other in turn, each transfer with its
// own memo so that every transaction has its own id. The TaPoS fields name
// block 0; the signing key is not a seeded account's key, so the server must
// run in permissive mode (every signature is still recovered there). Signing
// is spread over worker threads: dhive needs about 2 ms per signature.
//
// dhive comes from tests/interop/node_modules (npm ci there first).
import { createRequire } from 'node:module';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import fs from 'node:fs';
import os from 'node:os';

const require = createRequire(new URL('../tests/interop/package.json', import.meta.url));
const dhive = require('@hiveio/dhive');

const kChainId = Buffer.from('beeab0de' + '0'.repeat(56), 'hex');

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

function signRange(first, count, expiration) {
  const key = dhive.PrivateKey.fromSeed('quillfin broadcast bench');
  const lines = [];
  for (let i = first; i < first + count; ++i) {
    const even = i % 2 === 0;
    const tx = {
      ref_block_num: 0,
      ref_block_prefix: 0,
      expiration,
      operations: [['transfer', {
        from: even ? 'alice' : 'bob', to: even ? 'bob' : 'alice', amount: '0.001 HIVE', memo: `bench ${i}`,
      }]],
      extensions: [],
    };
    const signed = dhive.cryptoUtils.signTransaction(tx, key, kChainId);
    lines.push(JSON.stringify({
      jsonrpc: '2.0', method: 'condenser_api.broadcast_transaction', params: [signed], id: i,
    }));
  }
  return lines.join('\n') + '\n';
}

async function main() {
  const out = option('out', '');
  const count = Number(option('count', 1000));
  const expiration = option('expiration', '');
  const workers = Math.max(1, Number(option('workers', Math.min(8, os.cpus().length))));
  if (!out || !expiration || !(count > 0)) throw new Error('usage: --out FILE --count N --expiration TIME');
  const jobs = [];
  let first = 0;
  for (let w = 0; w < workers; ++w) {
    const share = Math.floor(count / workers) + (w < count % workers ? 1 : 0);
    const worker = new Worker(new URL(import.meta.url), { workerData: { first, count: share, expiration } });
    jobs.push(new Promise((resolve, reject) => {
      worker.once('message', resolve);
      worker.once('error', reject);
    }));
    first += share;
  }
  const parts = await Promise.all(jobs);
  fs.writeFileSync(out, parts.join(''));
}

if (isMainThread) {
  main().catch((err) => {
    console.error(err.message);
    process.exit(1);
  });
} else {
  parentPort.postMessage(signRange(workerData.first, workerData.count, workerData.expiration));
}
