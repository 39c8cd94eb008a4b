// Broadcasting through dhive's own sendOperations while keeping what went
// over the wire: the transaction dhive sent and the receipt the server
// answered, beside dhive's confirmation.
export async function sendOperations(client, operations, keys) {
  const broadcast = client.broadcast;
  const call = broadcast.call.bind(broadcast);
  let receipt;
  let sent;
  broadcast.call = async (method, params) => {
    sent = params[0];
    receipt = await call(method, params);
    return receipt;
  };
  try {
    const confirmation = await broadcast.sendOperations(operations, keys);
    return { receipt, sent, confirmation };
  } finally {
    broadcast.call = call;
  }
}
