// Scale benchmark: how the cost of reads grows with what the node stores.
//
//   node bench/scale_bench.mjs --server BUILD/quillfin [--stages 100,1000,10000,100000]
//        [--calls 15] [--workers 6] [--server-cpus 0,1] [--settle 10]
//        [--soak MINUTES] [--soak-sample 10] [--soak-lanes 2]
//
// Starts a fresh in-memory server, then loads it in stages: each stage
// brings the totals to N signed transfers alice -> bob and N/3 comments by
// alice (every tenth a reply to alice/root-post, the others top-level posts),
// all broadcast as signed transactions over HTTP by worker threads (dhive
// signs; the server runs permissive, so any key's signature is accepted).
// After each stage it waits `settle` seconds and until the head has moved
// past the loaded blocks,
// times each read call `calls` times and prints a table of medians, then the
// store's bytes (keys and values, from GET /stats) beside the resident set
// of the server process.
//
// With --soak, once the last stage is loaded nothing more is written: for
// MINUTES the reads of the table run steadily (soak-lanes callers, each
// calling them in turn on the current head) while the producer moves the
// head, and the server's resident set is sampled every soak-sample seconds.
// It prints the samples, the first, last and highest, and whether the
// resident set stayed within 10% of the first sample.
//
// dhive comes from tests/interop/node_modules (npm ci there first).
import { createRequire } from 'node:module';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';

const require = createRequire(new URL('../tests/interop/package.json', import.meta.url));
const dhive = require('@hiveio/dhive');

const kChainId = Buffer.from('beeab0de' + '0'.repeat(56), 'hex');
const kInFlight = 8;  // requests each loading worker keeps open

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

// One keep-alive agent per thread: node's fetch costs several milliseconds a
// call, which would hide the server's own cost.
const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });

function post(url, body) {
  const { hostname, port, pathname } = new URL(url);
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: hostname, port, path: pathname, method: 'POST', agent,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { data += chunk; });
      res.on('end', () => resolve(data));
    });
    req.on('error', reject);
    req.end(body);
  });
}

async function rpc(url, method, params) {
  const answer = JSON.parse(await post(url, JSON.stringify({ jsonrpc: '2.0', method, params, id: 1 })));
  if (answer.error) throw new Error(`${method}: ${JSON.stringify(answer.error)}`);
  return answer.result;
}

// ---- Loading (worker threads) ----------------------------------------------

function operationFor(i, kind) {
  if (kind === 'transfer') {
    return ['transfer', { from: 'alice', to: 'bob', amount: '0.001 HIVE', memo: `scale ${i}` }];
  }
  const reply = i % 10 === 0;
  return ['comment', {
    parent_author: reply ? 'alice' : '',
    parent_permlink: reply ? 'root-post' : 'scale',
    author: 'alice',
    permlink: `scale-post-${i}`,
    title: reply ? '' : `Post ${i}`,
    body: `Body of post ${i}`,
    json_metadata: '{"tags":["scale"]}',
  }];
}

async function loadRange({ url, jobs, expiration }) {
  const key = dhive.PrivateKey.fromSeed('quillfin scale bench');
  let next = 0;
  let maxBlock = 0;
  async function lane() {
    for (;;) {
      const at = next++;
      if (at >= jobs.length) return;
      const [i, kind] = jobs[at];
      const tx = {
        ref_block_num: 0, ref_block_prefix: 0, expiration,
        operations: [operationFor(i, kind)], extensions: [],
      };
      const signed = dhive.cryptoUtils.signTransaction(tx, key, kChainId);
      const receipt = await rpc(url, 'condenser_api.broadcast_transaction_synchronous', [signed]);
      if (receipt.block_num > maxBlock) maxBlock = receipt.block_num;
    }
  }
  await Promise.all(Array.from({ length: kInFlight }, lane));
  return maxBlock;
}

async function load(url, jobs, workers, expiration) {
  const parts = [];
  for (let w = 0; w < workers; ++w) parts.push(jobs.filter((_, k) => k % workers === w));
  const results = await Promise.all(parts.map((part) => new Promise((resolve, reject) => {
    const worker = new Worker(new URL(import.meta.url), { workerData: { url, jobs: part, expiration } });
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  return Math.max(0, ...results);
}

// ---- Measuring ----------------------------------------------------------------

async function median(url, method, params, calls) {
  const times = [];
  for (let k = 0; k < calls; ++k) {
    const start = performance.now();
    await rpc(url, method, params);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

function readCalls(head, txId) {
  return [
    ['condenser_api.get_block (head)', 'condenser_api.get_block', [head]],
    ['condenser_api.get_ops_in_block (head)', 'condenser_api.get_ops_in_block', [head, false]],
    ['condenser_api.get_account_history alice -1 10', 'condenser_api.get_account_history', ['alice', -1, 10]],
    ['condenser_api.get_content_replies alice/root-post', 'condenser_api.get_content_replies', ['alice', 'root-post']],
    ['condenser_api.get_discussions_by_created limit 10', 'condenser_api.get_discussions_by_created', [{ tag: '', limit: 10 }]],
    ['bridge.get_ranked_posts created 20', 'bridge.get_ranked_posts', { sort: 'created', limit: 20 }],
    ['bridge.get_account_posts alice posts 20', 'bridge.get_account_posts', { account: 'alice', sort: 'posts', limit: 20 }],
    ['condenser_api.get_transaction', 'condenser_api.get_transaction', [txId]],
    ['transaction_status_api.find_transaction', 'transaction_status_api.find_transaction', { transaction_id: txId }],
    ['condenser_api.get_content alice/root-post', 'condenser_api.get_content', ['alice', 'root-post']],
    ['condenser_api.get_accounts alice, bob', 'condenser_api.get_accounts', [['alice', 'bob']]],
  ];
}

function residentBytes(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const m = /VmRSS:\s+(\d+) kB/.exec(status);
  return m ? Number(m[1]) * 1024 : NaN;
}

async function storedBytes(base) {
  const text = await (await fetch(`${base}/stats`)).text();  // once per stage: fetch is fine
  const m = /stored_bytes (\d+)/.exec(text);
  return m ? Number(m[1]) : NaN;
}

// Steady reads on a store that no longer grows, sampling the resident set.
async function soak({ url, pid, txId, minutes, sampleSeconds, lanes }) {
  const end = Date.now() + minutes * 60 * 1000;
  let head = (await rpc(url, 'condenser_api.get_dynamic_global_properties', [])).head_block_number;
  let calls = 0;
  let running = true;
  async function lane() {
    while (running) {
      head = (await rpc(url, 'condenser_api.get_dynamic_global_properties', [])).head_block_number;
      for (const [, method, params] of readCalls(head, txId)) {
        if (!running) return;
        await rpc(url, method, params);
        ++calls;
      }
    }
  }
  const readers = Array.from({ length: lanes }, lane);
  const samples = [];
  const startHead = head;
  const started = Date.now();
  for (;;) {
    samples.push(residentBytes(pid));
    const seconds = Math.round((Date.now() - started) / 1000);
    process.stderr.write(`soak ${seconds} s: RSS ${(samples[samples.length - 1] / 1048576).toFixed(1)} MB, ${calls} reads, head ${head}\n`);
    if (Date.now() >= end) break;
    await new Promise((r) => setTimeout(r, Math.min(sampleSeconds * 1000, Math.max(0, end - Date.now()))));
  }
  running = false;
  await Promise.all(readers);
  const mb = (b) => (b / 1048576).toFixed(1);
  const first = samples[0];
  const last = samples[samples.length - 1];
  const max = Math.max(...samples);
  const growth = (max - first) / first;
  console.log(`soak: ${minutes} min of steady reads (${lanes} callers, ${calls} calls, head ${startHead} -> ${head}), RSS every ${sampleSeconds} s (MB):`);
  console.log(samples.map(mb).join(' '));
  console.log(`RSS first ${mb(first)} MB, last ${mb(last)} MB, highest ${mb(max)} MB: ` +
              `last/first ${(last / first).toFixed(3)}, highest/first ${(max / first).toFixed(3)} ` +
              `(${growth <= 0.10 ? 'within' : 'NOT within'} 10%)`);
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function main() {
  const server = option('server', '');
  if (!server) throw new Error('usage: --server PATH [--stages 100,1000,...] [--calls 15]');
  const stages = option('stages', '100,1000,10000,100000').split(',').map(Number);
  const calls = Number(option('calls', 15));
  const workers = Math.max(1, Number(option('workers', Math.min(6, os.cpus().length))));
  const serverCpus = option('server-cpus', '');
  const settleSeconds = Number(option('settle', 10));
  const soakMinutes = Number(option('soak', 0));
  const soakSample = Number(option('soak-sample', 10));
  const soakLanes = Math.max(1, Number(option('soak-lanes', 2)));

  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const url = `${base}/`;
  const args = ['-port', String(port)];
  const child = serverCpus
    ? spawn('taskset', ['-c', serverCpus, server, ...args], { stdio: 'ignore' })
    : spawn(server, args, { stdio: 'ignore' });
  const stop = () => { try { child.kill('SIGTERM'); } catch { /* already gone */ } };
  process.on('exit', stop);
  const deadline = Date.now() + 20000;
  for (;;) {
    try {
      await fetch(base);
      break;
    } catch {
      if (Date.now() > deadline || child.exitCode !== null) throw new Error('quillfin did not start');
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  const pid = serverCpus ? await taskPid(child.pid) : child.pid;

  const expiration = new Date(Date.now() + 50 * 60 * 1000).toISOString().slice(0, 19);
  const key = dhive.PrivateKey.fromSeed('quillfin scale bench');
  const root = dhive.cryptoUtils.signTransaction({
    ref_block_num: 0, ref_block_prefix: 0, expiration, extensions: [],
    operations: [['comment', {
      parent_author: '', parent_permlink: 'scale', author: 'alice', permlink: 'root-post',
      title: 'Root post', body: 'The post the replies answer', json_metadata: '{}',
    }]],
  }, key, kChainId);
  const rootReceipt = await rpc(url, 'condenser_api.broadcast_transaction_synchronous', [root]);
  const txId = rootReceipt.id;

  const rows = new Map();
  const memory = [];
  let transfers = 0;
  let posts = 0;
  for (const stage of stages) {
    const jobs = [];
    const wantPosts = Math.round(stage / 3);
    for (; transfers < stage; ++transfers) jobs.push([transfers, 'transfer']);
    for (; posts < wantPosts; ++posts) jobs.push([posts, 'comment']);
    const started = performance.now();
    const lastBlock = await load(url, jobs, workers, expiration);
    const seconds = (performance.now() - started) / 1000;
    process.stderr.write(`loaded ${jobs.length} transactions in ${seconds.toFixed(1)} s (totals: ${transfers} transfers, ${posts + 1} posts)\n`);
    // Measure once the data stopped growing (the store's background
    // compaction of what was just written settles first), on a head past
    // every loaded block, as a polling client sees it.
    await new Promise((r) => setTimeout(r, settleSeconds * 1000));
    let head = 0;
    for (;;) {
      head = (await rpc(url, 'condenser_api.get_dynamic_global_properties', [])).head_block_number;
      if (head > lastBlock) break;
      await new Promise((r) => setTimeout(r, 250));
    }
    for (const [label, method, params] of readCalls(head, txId)) {
      if (!rows.has(label)) rows.set(label, []);
      rows.get(label).push(await median(url, method, params, calls));
    }
    memory.push({ stored: await storedBytes(base), rss: residentBytes(pid) });
  }

  const headers = stages.map((s) => `${s} tx + ${Math.round(s / 3) + 1} posts`);
  const width = Math.max(...[...rows.keys()].map((k) => k.length));
  const line = (cells) => `| ${cells[0].padEnd(width)} | ${cells.slice(1).map((c, i) => c.padStart(headers[i].length)).join(' | ')} |`;
  console.log(`median of ${calls} calls, ms (Release build, in-memory store)`);
  console.log(line(['call', ...headers]));
  console.log(`|${'-'.repeat(width + 2)}|${headers.map((h) => '-'.repeat(h.length + 2)).join('|')}|`);
  for (const [label, values] of rows) {
    const ratio = values[values.length - 1] / values[0];
    console.log(line([label, ...values.map((v) => v.toFixed(2))]) + `  ${ratio.toFixed(1)}x`);
  }
  const mb = (b) => (b / 1048576).toFixed(1);
  console.log(line(['stored bytes (MB)', ...memory.map((m) => mb(m.stored))]));
  console.log(line(['resident set (MB)', ...memory.map((m) => mb(m.rss))]));
  console.log(line(['RSS / (3 x stored + 64 MB)', ...memory.map((m) => (m.rss / (3 * m.stored + 64 * 1048576)).toFixed(2))]));
  if (soakMinutes > 0) {
    await soak({ url, pid, txId, minutes: soakMinutes, sampleSeconds: soakSample, lanes: soakLanes });
  }
  stop();
}

// The pid of the server that taskset execs into (the same pid on Linux).
async function taskPid(pid) { return pid; }

if (isMainThread) {
  main().catch((err) => {
    console.error(err.message);
    process.exit(1);
  });
} else {
  loadRange(workerData).then((maxBlock) => parentPort.postMessage(maxBlock));
}
