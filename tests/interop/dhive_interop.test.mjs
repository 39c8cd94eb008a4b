// dhive (the Hive JavaScript client library) against Quillfin's chain
// cryptography: dhive serializes and signs transactions with keys from our
// generator; quillfin_cryptotool must give the same bytes, digest and id,
// recover dhive's signer, and agree with dhive on every key text.
//
// Run through run.sh (ctest: interop_dhive), which passes the tool's path in
// QUILLFIN_CRYPTOTOOL.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import ByteBuffer from '@ecency/bytebuffer';
import dhive from '@hiveio/dhive';

const { PrivateKey, Types, cryptoUtils } = dhive;
const tool = process.env.QUILLFIN_CRYPTOTOOL;
const chainId = Buffer.from('beeab0de' + '0'.repeat(56), 'hex');

// One batch of requests to the tool, one answer per request.
function quillfin(requests) {
  assert.ok(tool, 'QUILLFIN_CRYPTOTOOL names the tool');
  const out = execFileSync(tool, { input: JSON.stringify(requests), encoding: 'utf8' });
  const answers = JSON.parse(out);
  assert.equal(answers.length, requests.length);
  return answers;
}

function dhiveHex(tx) {
  const buffer = new ByteBuffer(ByteBuffer.DEFAULT_CAPACITY, ByteBuffer.LITTLE_ENDIAN);
  Types.Transaction(buffer, tx);
  buffer.flip();
  return Buffer.from(buffer.toBuffer()).toString('hex');
}

const header = { ref_block_num: 34567, ref_block_prefix: 3210987654, expiration: '2031-07-08T09:10:11' };
const tx = (operations) => ({ ...header, operations, extensions: [] });

// Our generated keys: three signers, plus key texts for authorities.
const keys = quillfin(Array.from({ length: 6 }, () => ({ cmd: 'keygen' })));
for (const k of keys) assert.ok(!k.error, k.error);
const authKeys = keys.slice(3).map((k) => k.public_key).sort();

const transfer = { from: 'alice', to: 'bob', amount: '12.345 HIVE', memo: 'for the tea ☕ & cake <3' };
// An account creation whose authority entries are listed in ascending order
// of their names, or all in descending order.
const accountCreate = (descending) => {
  const order = (entries) => (descending ? [...entries].reverse() : entries);
  return {
    fee: '3.000 HIVE',
    creator: 'alice',
    new_account_name: 'carol',
    owner: { weight_threshold: 1, account_auths: [], key_auths: [[authKeys[0], 1]] },
    active: { weight_threshold: 2, account_auths: [], key_auths: order(authKeys.map((k, i) => [k, i + 1])) },
    posting: { weight_threshold: 1, account_auths: order([['alice', 1], ['bob', 2]]), key_auths: [[authKeys[1], 1]] },
    memo_key: authKeys[2],
    json_metadata: '{"profile":{"name":"Carol"}}',
  };
};

// Each case: what dhive signs, and the shapes of the same transaction that
// we must read to the same bytes. (dhive reads only text amounts and writes
// authorities in the order given, so it gets the text and sorted forms.)
const cases = [
  {
    name: 'transfer with a text amount',
    dhive: tx([['transfer', transfer]]),
    ours: [tx([['transfer', transfer]]), tx([{ type: 'transfer_operation', value: transfer }])],
  },
  {
    name: 'transfer with object and array amounts',
    dhive: tx([['transfer', { ...transfer, amount: '0.001 HBD' }]]),
    ours: [
      tx([['transfer', { ...transfer, amount: { amount: '1', precision: 3, nai: '@@000000013' } }]]),
      tx([{ type: 'transfer_operation', value: { ...transfer, amount: ['1', 3, '@@000000013'] } }]),
    ],
  },
  {
    name: 'transfer_to_savings',
    dhive: tx([['transfer_to_savings', { from: 'bob', to: 'bob', amount: '250.000 HBD', memo: '' }]]),
    ours: [tx([['transfer_to_savings', { from: 'bob', to: 'bob', amount: { amount: '250000', precision: 3, nai: '@@000000013' }, memo: '' }]])],
  },
  {
    name: 'comment',
    dhive: tx([['comment', {
      parent_author: '', parent_permlink: 'hive', author: 'alice', permlink: 'grüße-🛸',
      title: 'Grüße', body: 'x'.repeat(300), json_metadata: '{"tags":["hive"]}',
    }]]),
  },
  {
    name: 'vote with a negative weight',
    dhive: tx([['vote', { voter: 'bob', author: 'alice', permlink: 'grüße-🛸', weight: -10000 }]]),
  },
  {
    name: 'custom_json',
    dhive: tx([['custom_json', {
      required_auths: [], required_posting_auths: ['alice'], id: 'follow',
      json: '["follow",{"follower":"alice","following":"bob","what":["blog"]}]',
    }]]),
  },
  {
    name: 'account_create with key_auths out of order',
    dhive: tx([['account_create', accountCreate(false)]]),
    ours: [tx([['account_create', accountCreate(true)]])],
  },
  {
    name: 'several operations',
    dhive: tx([
      ['transfer', transfer],
      ['vote', { voter: 'alice', author: 'bob', permlink: 'p', weight: 100 }],
      ['transfer_to_savings', { from: 'alice', to: 'alice', amount: '1.000000 VESTS', memo: 'm' }],
    ]),
  },
];

test('dhive derives from our WIFs the public keys we print', () => {
  for (const k of keys) {
    assert.match(k.wif, /^5[1-9A-HJ-NP-Za-km-z]{50}$/);
    assert.equal(PrivateKey.fromString(k.wif).createPublic().toString(), k.public_key);
  }
});

test('we derive from dhive WIFs the public keys dhive derives', () => {
  const theirs = ['quillfin-interop-a', 'quillfin-interop-b'].map((seed) => PrivateKey.fromSeed(seed));
  const answers = quillfin(theirs.map((key) => ({ cmd: 'public_key', wif: key.toString() })));
  answers.forEach((answer, i) => assert.equal(answer.public_key, theirs[i].createPublic().toString()));
});

test('our bytes, digest, id and recovered signer agree with dhive', () => {
  const requests = [];
  const expected = [];
  cases.forEach((c, i) => {
    const signer = keys[i % 3];
    const signed = cryptoUtils.signTransaction(c.dhive, PrivateKey.fromString(signer.wif), chainId);
    const want = {
      hex: dhiveHex(c.dhive),
      digest: cryptoUtils.transactionDigest(c.dhive, chainId).toString('hex'),
      id: cryptoUtils.generateTrxId(c.dhive),
      signers: [signer.public_key],
    };
    for (const shape of c.ours ?? [c.dhive]) {
      requests.push({ cmd: 'tx', tx: { ...shape, signatures: signed.signatures } });
      expected.push({ name: c.name, want });
    }
  });
  const answers = quillfin(requests);
  answers.forEach((answer, i) => {
    const { name, want } = expected[i];
    assert.ok(!answer.error, `${name}: ${answer.error}`);
    assert.deepEqual(answer, want, name);
  });
});
