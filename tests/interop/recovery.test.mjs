// Account recovery and the 30-day governance requests through dhive, under
// -strict: alice creates carol and is her recovery partner; carol's owner
// changes (the old one kept in her owner history); alice asks to recover
// carol with a new owner; recover_account is taken only when both the new
// owner and an owner carol had within 30 days sign; change_recovery_account
// and decline_voting_rights take effect 30 days on, after which carol votes
// no more. The refusals come back in the chain's texts, and
// account_create_with_delegation is refused as at hardfork 28.
//
//   QUILLFIN_BINARY=../../build/quillfin node --test recovery.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { sendOperations } from './dhive_broadcast.mjs';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;

let server;
let client;

before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1 });
});

after(() => server?.stop());

const active = (name) => PrivateKey.fromString(server.keys[name].activeWif);
const owner1 = PrivateKey.fromSeed('quillfin-carol-owner-1');
const owner2 = PrivateKey.fromSeed('quillfin-carol-owner-2');
const owner3 = PrivateKey.fromSeed('quillfin-carol-owner-3');
const carolActive = PrivateKey.fromSeed('quillfin-carol-active');
const publicOf = (key) => key.createPublic('STM').toString();
const single = (key) => ({ weight_threshold: 1, account_auths: [], key_auths: [[publicOf(key), 1]] });
const send = (operations, keys) => sendOperations(client, operations, keys);
const carol = async () => (await client.database.getAccounts(['carol']))[0];
const days = (n) => client.call('debug_node_api', 'debug_generate_blocks', ['', n * 28800]);

test('carol is recovered by her partner with an owner she had', async () => {
  const { account_creation_fee: fee } = await client.database.call('get_chain_properties', []);
  await assert.rejects(send([['account_create_with_delegation', {
    fee, delegation: '0.000000 VESTS', creator: 'alice', new_account_name: 'dave', owner: single(owner1),
    active: single(carolActive), posting: single(carolActive), memo_key: publicOf(carolActive),
    json_metadata: '', extensions: [],
  }]], active('alice')), /Account creation with delegation is deprecated as of Hardfork 20/);
  await send([['account_create', {
    fee, creator: 'alice', new_account_name: 'carol', owner: single(owner1),
    active: single(carolActive), posting: single(carolActive), memo_key: publicOf(carolActive),
    json_metadata: '',
  }]], active('alice'));
  assert.equal((await carol()).recovery_account, 'alice');

  // Carol's owner changes (say, taken by someone else): owner1 goes into her history.
  await send([['account_update', { account: 'carol', owner: single(owner2), memo_key: publicOf(carolActive),
    json_metadata: '' }]], owner1);
  const history = await client.call('condenser_api', 'get_owner_history', ['carol']);
  assert.equal(history.length, 1);
  assert.deepEqual(Object.keys(history[0]), ['id', 'account', 'previous_owner_authority', 'last_valid_time']);
  assert.deepEqual(history[0].previous_owner_authority, single(owner1));
  assert.deepEqual((await client.call('database_api', 'find_owner_histories', { owner: 'carol' })).owner_auths,
    history);

  const request = ['request_account_recovery', { recovery_account: 'alice', account_to_recover: 'carol',
    new_owner_authority: single(owner3), extensions: [] }];
  await assert.rejects(send([['request_account_recovery', { ...request[1], recovery_account: 'bob' }]], active('bob')),
    /Cannot recover an account that does not have you as their recovery partner\./);
  await send([request], active('alice'));
  const asked = await client.call('condenser_api', 'get_recovery_request', ['carol']);
  assert.deepEqual(Object.keys(asked), ['id', 'account_to_recover', 'new_owner_authority', 'expires']);
  assert.deepEqual(asked.new_owner_authority, single(owner3));
  assert.deepEqual((await client.call('database_api', 'list_account_recovery_requests',
    { start: '', limit: 10, order: 'by_account' })).requests, [asked]);

  const recover = (recent) => ['recover_account', { account_to_recover: 'carol', new_owner_authority: single(owner3),
    recent_owner_authority: single(recent), extensions: [] }];
  // Without the recent owner's signature; with the current owner, which is
  // no owner of her history.
  await assert.rejects(send([recover(owner1)], owner3), /missing the authority an operation of carol gives/);
  await assert.rejects(send([recover(owner2)], [owner3, owner2]),
    /Recent authority not found in authority history\./);
  await send([recover(owner1)], [owner3, owner1]);
  assert.deepEqual((await carol()).owner, single(owner3));
  assert.equal(await client.call('condenser_api', 'get_recovery_request', ['carol']), null);
  assert.equal((await client.call('condenser_api', 'get_owner_history', ['carol'])).length, 2);
});

test('a new recovery partner and a decline take effect 30 days on', async () => {
  await send([['change_recovery_account', { account_to_recover: 'carol', new_recovery_account: 'bob',
    extensions: [] }]], owner3);
  const [change] = (await client.call('database_api', 'find_change_recovery_account_requests',
    { accounts: ['carol'] })).requests;
  assert.deepEqual(Object.keys(change), ['id', 'account_to_recover', 'recovery_account', 'effective_on']);
  assert.equal(change.recovery_account, 'bob');

  const decline = (yes) => ['decline_voting_rights', { account: 'carol', decline: yes }];
  await assert.rejects(send([decline(false)], owner3), /Cannot cancel the request because it does not exist\./);
  await send([decline(true)], owner3);
  await assert.rejects(send([['custom_json', { required_auths: [], required_posting_auths: ['carol'], id: 'n',
    json: '{}' }], decline(true)], [owner3, carolActive]), /Cannot create new request because one already exists\./);
  const listed = await client.call('database_api', 'list_decline_voting_rights_requests',
    { start: ['1970-01-01T00:00:00', ''], limit: 10, order: 'by_effective_date' });
  assert.deepEqual(listed.requests.map((r) => r.account), ['carol']);
  assert.equal((await carol()).can_vote, true);

  await days(30);
  const after30 = await carol();
  assert.equal(after30.recovery_account, 'bob');
  assert.equal(after30.can_vote, false);
  assert.deepEqual((await client.call('database_api', 'list_change_recovery_account_requests',
    { start: '', limit: 10, order: 'by_account' })).requests, []);
  assert.deepEqual((await client.call('database_api', 'find_decline_voting_rights_requests',
    { accounts: ['carol'] })).requests, []);
  // The owner history is kept 30 days only.
  assert.deepEqual(await client.call('condenser_api', 'get_owner_history', ['carol']), []);
  await assert.rejects(send([['account_witness_vote', { account: 'carol', witness: 'initminer', approve: true }]],
    carolActive), /Account 'carol' has declined voting rights\./);
  await assert.rejects(send([decline(true)], owner3), /Account 'carol' already declined voting rights\./);
});
