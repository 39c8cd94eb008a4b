// The treasury's proposals through dhive, under -strict: create_proposal
// takes its fee into hive.fund and the proposal lists in both APIs with its
// status and the votes of its voters; update_proposal lowers the pay and
// renames it; an hour on, the treasury pays the voted proposal; remove_proposal
// deletes it. The chain's refusals come back with their texts: an inactive
// proposal, a permlink of nobody's post, a higher pay, another's removal, a
// vote for no proposal. Voting a proposal twice is no refusal and counts once.
//
//   QUILLFIN_BINARY=../../build/quillfin node --test proposals.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dhive from '@hiveio/dhive';
import { startServer } from './quillfin_server.mjs';

const { Client, PrivateKey } = dhive;
const kChainId = 'beeab0de00000000000000000000000000000000000000000000000000000000';

let server;
let client;

before(async () => {
  server = await startServer(['-strict']);
  client = new Client(server.url, { timeout: 5000, failoverThreshold: 1, chainId: kChainId });
});

after(() => server?.stop());

const active = (name) => PrivateKey.fromString(server.keys[name].activeWif);
const send = (ops, name) => client.broadcast.sendOperations(ops, active(name));
const hbd = async (name) => (await client.database.getAccounts([name]))[0].hbd_balance;
const time = (seconds) => new Date(seconds * 1000).toISOString().slice(0, 19);

test('a proposal is created, voted, listed, paid, updated and removed', async () => {
  await client.broadcast.comment({
    parent_author: '', parent_permlink: 'dhf', author: 'alice', permlink: 'build-it',
    title: 'Build it', body: 'Please fund this.', json_metadata: '{}',
  }, PrivateKey.fromString(server.keys.alice.postingWif));
  const head = Date.parse(`${(await client.database.getDynamicGlobalProperties()).time}Z`) / 1000;
  const proposal = {
    creator: 'alice', receiver: 'bob', start_date: time(head - 60), end_date: time(head + 30 * 86400),
    daily_pay: '24.000 HBD', subject: 'Build it', permlink: 'build-it', extensions: [],
  };

  await assert.rejects(send([['create_proposal', { ...proposal, end_date: time(head - 10) }]], 'alice'),
    /Can't create inactive proposals\.\.\./);
  await assert.rejects(send([['create_proposal', { ...proposal, permlink: 'no-such-post' }]], 'alice'),
    /Permlink 'no-such-post' not found under creator or receiver\./);

  await send([['create_proposal', proposal]], 'alice');
  assert.equal(await hbd('alice'), '90.000 HBD');
  // The fee reaches the treasury (which inflation also funds every block).
  assert.ok(parseFloat(await hbd('hive.fund')) >= 10);
  await send([['transfer', { from: 'alice', to: 'hive.fund', amount: '80.000 HBD', memo: '' }]], 'alice');

  // bob approves it, twice: the second is no refusal and counts once.
  const vote = ['update_proposal_votes', { voter: 'bob', proposal_ids: [0], approve: true, extensions: [] }];
  await send([vote], 'bob');
  const note = ['custom_json', { required_auths: ['bob'], required_posting_auths: [], id: 'note', json: '{}' }];
  await send([note, vote], 'bob');
  await assert.rejects(
    send([['update_proposal_votes', { voter: 'bob', proposal_ids: [9], approve: true, extensions: [] }]], 'bob'),
    /Can't vote for nonexistent proposal with id: 9/);

  const listed = await client.call('database_api', 'list_proposals',
    { start: [''], limit: 10, order: 'by_creator', order_direction: 'ascending', status: 'active' });
  assert.deepEqual(listed.proposals, [{
    id: 0, proposal_id: 0, creator: 'alice', receiver: 'bob', start_date: proposal.start_date,
    end_date: proposal.end_date, daily_pay: { amount: '24000', precision: 3, nai: '@@000000013' },
    subject: 'Build it', permlink: 'build-it', total_votes: '2500000000000', status: 'active',
  }]);
  assert.deepEqual(Object.keys(listed.proposals[0]), ['id', 'proposal_id', 'creator', 'receiver',
    'start_date', 'end_date', 'daily_pay', 'subject', 'permlink', 'total_votes', 'status']);
  const legacy = await client.call('condenser_api', 'list_proposals',
    [[-1], 10, 'by_total_votes', 'descending', 'votable']);
  assert.deepEqual(legacy.map((p) => [p.id, p.daily_pay]), [[0, '24.000 HBD']]);
  assert.deepEqual(await client.call('condenser_api', 'list_proposals',
    [[''], 10, 'by_creator', 'ascending', 'expired']), []);
  assert.deepEqual((await client.call('condenser_api', 'find_proposals', [[0, 5]])).map((p) => p.subject),
    ['Build it']);
  const votes = await client.call('database_api', 'list_proposal_votes',
    { start: ['bob'], limit: 10, order: 'by_voter_proposal', order_direction: 'ascending', status: 'all' });
  assert.deepEqual(votes.proposal_votes.map((v) => [v.voter, v.proposal.id]), [['bob', 0]]);

  // An hour on, the treasury pays bob: 1% a day of its HBD (90 and what
  // inflation added), for an hour.
  await client.call('debug_node_api', 'debug_generate_blocks', ['', 1200]);
  const paid = parseFloat(await hbd('bob')) - 50;
  assert.ok(paid > 0.0365 && paid < 1, `paid ${paid}`);

  const update = { proposal_id: 0, creator: 'alice', daily_pay: '12.000 HBD', subject: 'Build it, cheaper',
    permlink: 'build-it', extensions: [] };
  await assert.rejects(send([['update_proposal', { ...update, daily_pay: '30.000 HBD' }]], 'alice'),
    /You cannot increase the daily pay/);
  await send([['update_proposal', update]], 'alice');
  const [updated] = await client.call('condenser_api', 'find_proposals', [[0]]);
  assert.equal(updated.daily_pay, '12.000 HBD');
  assert.equal(updated.subject, 'Build it, cheaper');

  await assert.rejects(
    send([['remove_proposal', { proposal_owner: 'bob', proposal_ids: [0], extensions: [] }]], 'bob'),
    /Only proposal owner can remove it\.\.\./);
  await send([['remove_proposal', { proposal_owner: 'alice', proposal_ids: [0], extensions: [] }]], 'alice');
  assert.deepEqual(await client.call('condenser_api', 'find_proposals', [[0]]), []);
  assert.deepEqual(await client.call('condenser_api', 'list_proposal_votes',
    [['bob'], 10, 'by_voter_proposal', 'ascending', 'all']), []);
});
