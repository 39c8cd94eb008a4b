// quillfin-testkit: starts a Quillfin node for a test suite and gives the
// suite what it needs of it: the node's URL, the seeded accounts' keys,
// snapshots and reverts of the whole chain, blocks on demand, and a stop.
//
//   import { startNode } from 'quillfin-testkit';
//   const node = await startNode({ keysSeed: 'my suite' });
//   const id = await node.snapshot();
//   ... await node.revert(id);
//   await node.stop();
//
// The binary is options.binary, else the QUILLFIN_BINARY environment
// variable, else `quillfin` on the PATH. No dependencies beyond Node 18.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

// A port that was free a moment ago.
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

// A JSON-RPC error answered by the node: `code` and `message` as sent.
export class RpcError extends Error {
  constructor(method, error) {
    super(`${method}: ${error.code} ${error.message}`);
    this.code = error.code;
    this.rpcMessage = error.message;
    this.data = error.data;
  }
}

// Calls `method` on the node at `url`; resolves to the result, rejects with
// an RpcError for an error answer.
export async function call(url, method, params = []) {
  const response = await fetch(url, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', method, params, id: 1 }),
  });
  const answer = await response.json();
  if (answer.error) throw new RpcError(method, answer.error);
  return answer.result;
}

class LostPort extends Error {}

// A genesis given as an object is written to a file of its own.
function genesisFile(genesis) {
  if (typeof genesis === 'string') return genesis;
  const file = path.join(mkdtempSync(path.join(os.tmpdir(), 'quillfin-genesis-')), 'genesis.json');
  writeFileSync(file, JSON.stringify(genesis));
  return file;
}

// The command line for `options` (see startNode).
function commandLine(port, options) {
  const args = [`-port=${port}`];
  if (options.strict) args.push('-strict');
  if (options.keysSeed !== undefined) args.push('-keys-seed', String(options.keysSeed));
  args.push('-block-time', String(options.blockTime ?? 0));
  if (options.instantBlocks ?? true) args.push('-instant-blocks');
  if (options.db) args.push('-db', options.db);
  if (options.loadState) args.push('-load-state', options.loadState);
  if (options.genesis) args.push('-genesis', genesisFile(options.genesis));
  return [...args, ...(options.args ?? [])];
}

// Each seeded account's keys as a client signs with them: owner and memo
// keys are the active key on a seeded account.
function accountsOf(info) {
  const accounts = {};
  for (const a of info.seeded_accounts) {
    accounts[a.name] = {
      active: a.active_private_key,
      posting: a.posting_private_key,
      owner: a.active_private_key,
      memo: a.active_private_key,
      publicKeys: { active: a.active_key, posting: a.posting_key, owner: a.active_key, memo: a.active_key },
    };
  }
  return accounts;
}

async function startOnce(options) {
  const binary = options.binary ?? process.env.QUILLFIN_BINARY ?? 'quillfin';
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  let out = '';
  let err = '';
  let exited = null;
  const child = spawn(binary, commandLine(port, options), { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
  child.stderr.setEncoding('utf8').on('data', (d) => { err += d; });
  const gone = new Promise((resolve) => {
    child.on('exit', (code, signal) => { exited = signal ?? code; resolve(); });
    child.on('error', (e) => { exited = e.message; resolve(); });
  });

  const deadline = Date.now() + (options.startTimeoutMs ?? 20000);
  for (;;) {
    if (exited !== null) {
      if (err.includes('HTTP server error')) throw new LostPort(err);
      throw new Error(`quillfin exited (${exited}) before serving\n${out}\n${err}`);
    }
    if (err.includes('Server: Listening on')) {
      try {
        if ((await fetch(url)).ok) break;
      } catch {
        // not serving yet
      }
    }
    if (Date.now() > deadline) {
      child.kill('SIGKILL');
      throw new Error(`quillfin did not serve within the time allowed\n${out}\n${err}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }

  const info = await call(url, 'quillfin_api.get_node_info', []);
  const node = {
    url,
    accounts: accountsOf(info),
    // Calls any method of the node.
    call: (method, params = []) => call(url, method, params),
    // A snapshot id of the whole chain as it is now.
    snapshot: () => call(url, 'test_api.snapshot', []),
    // Brings the whole chain back to snapshot `id` (which stays usable).
    revert: (id) => call(url, 'test_api.revert', [id]),
    // Brings the whole chain back to how it was when the node started.
    reset: () => call(url, 'test_api.reset', []),
    // Makes `n` blocks now; resolves to the new head block number.
    mine: (n = 1) => call(url, 'test_api.mine', [n]),
    // Makes the next block `seconds` after the head's, now, doing what falls
    // due; resolves to {head_block_number, time}.
    increaseTime: (seconds) => call(url, 'test_api.increase_time', [seconds]),
    // The next block made has this time ("2030-01-01T00:00:00").
    setNextBlockTime: (time) => call(url, 'test_api.set_next_block_time', [time]),
    // Sets any of {hive, hbd, vests, savings_hive, savings_hbd} ("1.000 HIVE"
    // texts) of a stored account; resolves to its five balances.
    setBalance: (account, balances) => call(url, 'test_api.set_balance', { account, ...balances }),
    // Creates an account without fee or signature; resolves to {name,
    // public_keys, private_keys?} (private keys when none were given).
    createAccount: (name, keys) =>
      call(url, 'test_api.create_account', keys ? { name, keys } : { name }),
    // Writes the whole chain to a state file (an absolute path), or replaces
    // the running chain by the one a state file holds.
    dumpState: (path) => call(url, 'test_api.dump_state', [path]),
    loadState: (path) => call(url, 'test_api.load_state', [path]),
    // Under strict mode, `account`'s authority needs no signature until stopped.
    impersonate: (account) => call(url, 'test_api.impersonate', [account]),
    stopImpersonating: (account) => call(url, 'test_api.stop_impersonating', [account]),
    stdout: () => out,
    stderr: () => err,
    // Stops the node (SIGTERM) and resolves once it has exited.
    stop: async () => {
      if (exited === null) child.kill('SIGTERM');
      await gone;
    },
  };
  return node;
}

// Starts a node on a free port. Options:
//   strict         run under -strict (signatures and balances checked as a chain does)
//   keysSeed       derive the seeded accounts' keys from this text (the same keys on every start)
//   genesis        the chain's accounts and head instead of alice and bob: an object in the
//                  genesis file's form ({head_block_number, time, accounts: [{name, balance,
//                  hbd_balance, vesting_shares, savings_balance, savings_hbd_balance,
//                  json_metadata, keys?}]}) or the path of such a file
//   blockTime      seconds between produced blocks (default 0: only on demand)
//   instantBlocks  a block for each accepted transaction (default true)
//   db             a directory store instead of memory
//   loadState      start from this state file (see dumpState)
//   args           further command-line options
//   binary         the quillfin binary (default $QUILLFIN_BINARY, else `quillfin`)
// Resolves to { url, accounts: {alice: {active, posting, owner, memo, publicKeys}, bob: ...},
// call(method, params), snapshot(), revert(id), reset(), mine(n), increaseTime(seconds),
// setNextBlockTime(time), setBalance(account, balances),
// createAccount(name, keys?), impersonate(account),
// stopImpersonating(account), stdout(), stderr(), stop() }.
export async function startNode(options = {}) {
  for (let attempt = 0; ; ++attempt) {
    try {
      return await startOnce(options);
    } catch (e) {
      // Another process took the port between the probe and the start.
      if (!(e instanceof LostPort) || attempt === 3) throw e;
    }
  }
}
