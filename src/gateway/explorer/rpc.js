// The explorer's one way to the chain: JSON-RPC 2.0 calls to the server that
// served the page (same origin, POST /).

// An error the server answered: its code and message.
export class RpcError extends Error {
  constructor(method, error) {
    super(`${method}: ${error?.message ?? JSON.stringify(error)}`);
    this.code = error?.code;
  }
}

let nextId = 0;

// Resolves to the call's result; rejects with an RpcError for an error
// answer, and with the fetch's own error when the server cannot be reached.
export async function call(method, params = []) {
  const res = await fetch('/', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', method, params, id: ++nextId }),
    cache: 'no-store',
  });
  const answer = await res.json();
  if (answer.error) throw new RpcError(method, answer.error);
  return answer.result;
}
