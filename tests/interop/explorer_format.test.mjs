// The explorer's wording and arithmetic (src/gateway/explorer/format.js), run
// in node: operations as the lines the page shows, amounts in both answer
// forms, mana bars, and what a search text leads to.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  assetText,
  classifyQuery,
  describeOperation,
  manaPercent,
  maxVotingMana,
  parseRoute,
  partsText,
  routeOf,
  vestsToHive,
} from '../../src/gateway/explorer/format.js';

const line = (op) => partsText(describeOperation(op));

test('operations read as one line each, in both answer forms', () => {
  const post = { author: 'alice', permlink: 'p' };
  const cases = [
    [['transfer', { from: 'alice', to: 'bob', amount: '1.000 HIVE', memo: 'memo' }], "alice → bob 1.000 HIVE 'memo'"],
    [['transfer', { from: 'alice', to: 'bob', amount: '0.001 HBD', memo: '' }], 'alice → bob 0.001 HBD'],
    [
      { type: 'transfer_operation', value: { from: 'alice', to: 'bob', amount: { amount: '1000', precision: 3, nai: '@@000000021' }, memo: 'm' } },
      "alice → bob 1.000 HIVE 'm'",
    ],
    [['transfer_to_vesting', { from: 'alice', to: 'alice', amount: '1.000 HIVE' }], 'alice powers up 1.000 HIVE'],
    [['transfer_to_vesting', { from: 'alice', to: 'bob', amount: '1.000 HIVE' }], 'alice powers up 1.000 HIVE for bob'],
    [['transfer_to_savings', { from: 'alice', to: 'alice', amount: '2.000 HBD', memo: '' }], 'alice → savings of alice 2.000 HBD'],
    [['transfer_from_savings', { from: 'alice', to: 'bob', amount: '2.000 HBD', request_id: 7, memo: '' }], 'alice savings → bob 2.000 HBD (request 7)'],
    [['withdraw_vesting', { account: 'alice', vesting_shares: '10.000000 VESTS' }], 'alice powers down 10.000000 VESTS'],
    [['delegate_vesting_shares', { delegator: 'alice', delegatee: 'bob', vesting_shares: '10.000000 VESTS' }], 'alice delegates 10.000000 VESTS to bob'],
    [['comment', { parent_author: '', parent_permlink: 'hive', ...post, title: 'Hi', body: 'b' }], "alice posts @alice/p 'Hi'"],
    [['comment', { parent_author: 'bob', parent_permlink: 'q', ...post, title: '', body: 'b' }], 'alice replies @alice/p to @bob/q'],
    [['vote', { voter: 'bob', ...post, weight: 5000 }], 'bob votes @alice/p 50%'],
    [['vote', { voter: 'bob', ...post, weight: -10000 }], 'bob downvotes @alice/p 100%'],
    [['vote', { voter: 'bob', ...post, weight: 0 }], 'bob takes back the vote on @alice/p'],
    [['delete_comment', post], 'alice deletes @alice/p'],
    [
      ['comment_options', { ...post, max_accepted_payout: '1000000.000 HBD', percent_hbd: 10000, allow_votes: true, allow_curation_rewards: true, extensions: [[0, { beneficiaries: [{ account: 'bob', weight: 500 }] }]] }],
      'alice sets the payout of @alice/p: at most 1000000.000 HBD, 100% HBD, beneficiaries bob 5%',
    ],
    [['custom_json', { required_auths: [], required_posting_auths: ['alice'], id: 'follow', json: '["follow",{"follower":"alice","following":"bob","what":["blog"]}]' }], 'alice follows bob'],
    [['custom_json', { required_auths: [], required_posting_auths: ['alice'], id: 'follow', json: '["follow",{"follower":"alice","following":"bob","what":[]}]' }], 'alice unfollows bob'],
    [['custom_json', { required_auths: [], required_posting_auths: ['alice'], id: 'follow', json: '["follow",{"follower":"alice","following":"bob","what":["ignore"]}]' }], 'alice mutes bob'],
    [['custom_json', { required_auths: [], required_posting_auths: ['alice'], id: 'follow', json: '["reblog",{"account":"alice","author":"bob","permlink":"q"}]' }], 'alice reblogs @bob/q'],
    // Other custom_json, and a follow whose text is no JSON, show the text.
    [['custom_json', { required_auths: ['alice'], required_posting_auths: ['bob'], id: 'game', json: '{"x":1}' }], "custom_json 'game' by alice, bob: {\"x\":1}"],
    [['custom_json', { required_auths: [], required_posting_auths: ['alice'], id: 'follow', json: 'not json' }], "custom_json 'follow' by alice: not json"],
    [['claim_reward_balance', { account: 'alice', reward_hive: '0.000 HIVE', reward_hbd: '0.000 HBD', reward_vests: '1.000000 VESTS' }], 'alice claims 0.000 HIVE, 0.000 HBD, 1.000000 VESTS'],
    [['account_witness_vote', { account: 'alice', witness: 'bob', approve: false }], 'alice withdraws its witness vote for bob'],
    [['account_update', { account: 'alice', active: { weight_threshold: 1 }, memo_key: 'STM1' }], 'alice updates its account (active authority)'],
    [['account_create', { creator: 'alice', new_account_name: 'carol', fee: '3.000 HIVE' }], 'alice creates carol (fee 3.000 HIVE)'],
    [{ type: 'producer_reward_operation', value: { producer: 'bob', vesting_shares: { amount: '1000000', precision: 6, nai: '@@000000037' } } }, 'block reward to bob 1.000000 VESTS'],
    // Kinds without wording, and bodies of an unexpected shape, as they are.
    [['escrow_transfer', { from: 'alice' }], 'escrow_transfer {"from":"alice"}'],
    [['transfer', null], 'transfer {}'],
    [['vote', 'text'], 'vote "text"'],
  ];
  for (const [op, want] of cases) assert.equal(line(op), want, JSON.stringify(op));
  // Accounts and posts are pieces of their own, for the page to link.
  assert.deepEqual(describeOperation(['vote', { voter: 'bob', ...post, weight: 100 }]), [
    { account: 'bob' }, ' votes ', { post: { author: 'alice', permlink: 'p' } }, ' 1%',
  ]);
});

test('amounts in both forms, vesting shares in HIVE and mana bars', () => {
  assert.equal(assetText('1.000 HIVE'), '1.000 HIVE');
  assert.equal(assetText({ amount: '5', precision: 3, nai: '@@000000013' }), '0.005 HBD');
  assert.equal(assetText({ amount: '-1500', precision: 3, nai: '@@000000021' }), '-1.500 HIVE');
  assert.equal(assetText({ amount: '12', precision: 0, nai: '@@000000099' }), '12 @@000000099');

  const props = { total_vesting_fund_hive: '200000000.000 HIVE', total_vesting_shares: '400000000000.000000 VESTS' };
  assert.equal(vestsToHive('5000000.000000 VESTS', props), 2500);
  assert.ok(Number.isNaN(vestsToHive('1.000000 VESTS', { ...props, total_vesting_shares: '0.000000 VESTS' })));

  const account = { vesting_shares: '100.000000 VESTS', received_vesting_shares: '50.000000 VESTS', delegated_vesting_shares: '30.000000 VESTS' };
  assert.equal(maxVotingMana(account), 120e6);
  const fiveDays = 5 * 24 * 3600;
  const cases = [
    // [current, max, last update, now, percent]
    [50, 100, 1000, 1000, 50],
    [50, 100, 1000, 1000 + fiveDays / 4, 75],
    [50, 100, 1000, 1000 + fiveDays, 100],
    [100, 100, 1000, 900, 100], // a clock behind the update regenerates nothing
    [0, 0, 0, 0, 0],
    ['16450459302631', '16450459302631', 0, 10, 100],
  ];
  for (const [current, max, last, now, want] of cases) {
    assert.equal(manaPercent(current, max, last, now), want, JSON.stringify([current, max, last, now]));
  }
});

test('a search text leads to its view, and back from the hash', () => {
  const id = '798b05b1625c1928332202c53419997ff48f4dea';
  const cases = [
    ['alice', { kind: 'account', name: 'alice' }, '#/account/alice', { view: 'account', name: 'alice' }],
    [' @Bob ', { kind: 'account', name: 'bob' }, '#/account/bob', { view: 'account', name: 'bob' }],
    ['100000007', { kind: 'block', number: 100000007 }, '#/block/100000007', { view: 'block', number: 100000007 }],
    ['#42', { kind: 'block', number: 42 }, '#/block/42', { view: 'block', number: 42 }],
    [id, { kind: 'tx', id }, `#/tx/${id}`, { view: 'tx', id }],
    [id.toUpperCase(), { kind: 'tx', id }, `#/tx/${id}`, { view: 'tx', id }],
    // An id of digits alone is an id, not a block number.
    ['1234567890123456789012345678901234567890', { kind: 'tx', id: '1234567890123456789012345678901234567890' }, '#/tx/1234567890123456789012345678901234567890', { view: 'tx', id: '1234567890123456789012345678901234567890' }],
    ['@alice/first-post', { kind: 'post', author: 'alice', permlink: 'first-post' }, '#/post/alice/first-post', { view: 'post', author: 'alice', permlink: 'first-post' }],
    ['alice/re-bob-1%', { kind: 'post', author: 'alice', permlink: 're-bob-1%' }, '#/post/alice/re-bob-1%25', { view: 'post', author: 'alice', permlink: 're-bob-1%' }],
  ];
  for (const [text, query, route, view] of cases) {
    assert.deepEqual(classifyQuery(text), query, text);
    assert.equal(routeOf(query), route, text);
    assert.deepEqual(parseRoute(route), view, text);
  }
  for (const text of ['', '   ', '0', '99999999999', 'a', 'Not A Name', '12ab', '@/x', 'alice bob']) {
    const query = classifyQuery(text);
    assert.equal(query.kind, 'none', text);
    assert.ok(query.reason.length > 0);
    assert.equal(routeOf(query), null);
  }
  for (const hash of ['', '#', '#/', '#/nothing', '#/block/x', '#/tx', '#/post/alice', '#/account/%E0%A4%A']) {
    assert.equal(parseRoute(hash).view, hash === '#/account/%E0%A4%A' ? 'account' : 'home', hash);
  }
});
