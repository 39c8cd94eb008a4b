// Starts the built quillfin server for an interoperability test: on a free
// port, in memory mode unless told otherwise, and reads the seeded accounts'
// keys from its start-up listing. The server's path comes in QUILLFIN_BINARY.
import { spawn } from 'node:child_process';
import net from 'node:net';

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

const listing = (name) =>
  new RegExp(
    `@${name}\\n\\s+\\u{1F511} Active  - Pub: (STM\\w+)\\n\\s+- WIF: (\\w+)\\n` +
      `\\s+\\u{1F511} Posting - Pub: (STM\\w+)\\n\\s+- WIF: (\\w+)\\n`,
    'u');

// Resolves to { url, keys: {alice, bob}, stdout(), stderr(), waitForStderr(text),
// call(method, params), stop() }.
// A free port is picked; if another process grabbed it in the meantime (tests
// run in parallel), the start is retried on a new port.
export async function startServer(args = []) {
  for (let attempt = 0; ; ++attempt) {
    try {
      return await startOnce(args);
    } catch (e) {
      if (!(e instanceof LostPort) || attempt === 3) throw e;
    }
  }
}

class LostPort extends Error {}

async function startOnce(args) {
  const binary = process.env.QUILLFIN_BINARY;
  if (!binary) throw new Error('QUILLFIN_BINARY names the quillfin server binary');
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  let out = '';
  let err = '';
  let exited = null;
  const child = spawn(binary, [`-port=${port}`, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
  child.stderr.setEncoding('utf8').on('data', (d) => { err += d; });
  child.on('exit', (code, signal) => { exited = signal ?? code; });
  child.on('error', (e) => { exited = e.message; });

  // Waits until `ready()` holds, failing at once if the server has died.
  const waitFor = async (what, ready, ms = 20000) => {
    const deadline = Date.now() + ms;
    for (;;) {
      if (exited !== null) throw new Error(`server exited (${exited}) before ${what}\n${err}`);
      if (await ready()) return;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}\n${out}\n${err}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  // The status page may come from another process holding the port: ours is
  // up once it has logged its address and is still running a moment later
  // (a bind failure ends it at once).
  try {
    await waitFor('the status page', async () => {
      if (!err.includes('Server: Listening on')) return false;
      try {
        return (await fetch(url)).ok;
      } catch {
        return false;
      }
    });
    await new Promise((r) => setTimeout(r, 200));
    if (exited !== null) throw new Error(`server exited (${exited})\n${err}`);
  } catch (e) {
    if (err.includes('HTTP server error')) throw new LostPort(e.message);
    throw e;
  }
  const keys = {};
  for (const name of ['alice', 'bob']) {
    await waitFor(`the key listing of ${name}`, () => listing(name).test(out));
    const [, active, activeWif, posting, postingWif] = out.match(listing(name));
    keys[name] = { active, activeWif, posting, postingWif };
  }
  let id = 0;
  return {
    url,
    keys,
    stdout: () => out,
    stderr: () => err,
    // Resolves once the server's standard error holds `text`. The server
    // writes a log line before it answers, but the line reaches us through an
    // asynchronous pipe, so it may still be in flight when the answer is in.
    // Fails after `ms` with everything captured so far.
    async waitForStderr(text, ms = 5000) {
      const deadline = Date.now() + ms;
      while (!err.includes(text)) {
        if (Date.now() > deadline) {
          throw new Error(`timed out after ${ms} ms waiting for ${JSON.stringify(text)} on stderr\n${err}`);
        }
        await new Promise((r) => setTimeout(r, 20));
      }
      return err;
    },
    // A raw JSON-RPC call; resolves to the whole response envelope.
    async call(method, params) {
      const body = { jsonrpc: '2.0', method, id: ++id };
      if (params !== undefined) body.params = params;
      const res = await fetch(url, { method: 'POST', body: JSON.stringify(body) });
      return res.json();
    },
    stop() {
      if (exited === null) child.kill('SIGTERM');
    },
  };
}
