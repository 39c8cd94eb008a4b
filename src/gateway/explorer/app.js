// The explorer page: the head strip, the search box and one view at a time
// (home, block, transaction, account, post), chosen by the location hash.
// Every value shown comes from the node's JSON-RPC API (rpc.js); the head is
// polled once a second and the views that show the chain's latest state
// refresh when a new block arrives. API texts are always set as text, never
// as markup.
import { call, RpcError } from './rpc.js';
import * as f from './format.js';

const kPollMs = 1000;
const kRecentBlocks = 20;
const kHistoryPage = 20;
const kListLimit = 100;

const chain = {
  props: null, // condenser_api.get_dynamic_global_properties
  version: null, // condenser_api.get_version
  node: null, // quillfin_api.get_node_info
  blocks: [], // recent blocks, newest first: {number, block, virtualOps}
};

// ---- Building the page ----

// An element with attributes and children; strings become text nodes.
function h(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (value === undefined || value === null || value === false) continue;
    if (name.startsWith('on')) el.addEventListener(name.slice(2), value);
    else el.setAttribute(name, value === true ? '' : String(value));
  }
  for (const child of children.flat(Infinity)) {
    if (child === undefined || child === null || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return el;
}

const accountLink = (name) => h('a', { href: f.routeOf({ kind: 'account', name }), class: 'account' }, `@${name}`);
const postLink = (author, permlink) =>
  h('a', { href: f.routeOf({ kind: 'post', author, permlink }), class: 'post' }, `@${author}/${permlink}`);
const blockLink = (number) => h('a', { href: f.routeOf({ kind: 'block', number }), class: 'block' }, `#${number}`);
const txLink = (id) => h('a', { href: f.routeOf({ kind: 'tx', id }), class: 'tx mono', title: id }, id.slice(0, 12));

// One operation as a line, its accounts and posts as links.
function operationLine(op, extraClass = '') {
  const parts = f.describeOperation(op);
  const [type] = f.operationParts(op);
  return h(
    'div',
    { class: `op-line ${extraClass}`.trim(), 'data-op': type, title: f.partsText(parts) },
    h('span', { class: 'op-type' }, type.replace(/_/g, ' ')),
    ' ',
    parts.map((p) =>
      typeof p === 'string' ? p : p.account !== undefined ? accountLink(p.account) : postLink(p.post.author, p.post.permlink)),
  );
}

function section(title, ...body) {
  return h('section', { class: 'card' }, h('h2', {}, title), ...body);
}

function table(headers, rows, attrs = {}) {
  return h('table', attrs, h('thead', {}, h('tr', {}, headers.map((x) => h('th', {}, x)))),
    h('tbody', {}, rows.map((r) => h('tr', {}, r.map((c) => h('td', {}, c))))));
}

function keyValues(pairs) {
  return h('dl', { class: 'facts' }, pairs.map(([k, v, field]) => [h('dt', {}, k), h('dd', field ? { 'data-field': field } : {}, v)]));
}

function bar(label, pct, field) {
  const shown = Number.isFinite(pct) ? pct : 0;
  return h('div', { class: 'bar', 'data-field': field },
    h('span', { class: 'bar-label' }, label),
    h('meter', { min: 0, max: 100, value: shown.toFixed(2) }),
    h('span', { class: 'bar-value' }, `${shown.toFixed(2)} %`));
}

const empty = (text) => h('p', { class: 'empty' }, text);
const failure = (e) => h('p', { class: 'error' }, e instanceof RpcError ? e.message : `the node could not be reached: ${e.message}`);

// ---- The head strip ----

function setText(id, text, title) {
  const el = document.getElementById(id);
  el.textContent = text;
  if (title) el.title = title;
}

function showHead() {
  const p = chain.props;
  if (p) {
    setText('head-number', String(p.head_block_number));
    setText('head-time', `${p.time} UTC`);
    setText('head-lib', String(p.last_irreversible_block_num));
  }
  if (chain.node) setText('head-mode', chain.node.mode);
  if (chain.version) setText('head-chain', `${chain.version.chain_id.slice(0, 8)}…`, chain.version.chain_id);
}

function setStatus(text) {
  const el = document.getElementById('status');
  el.textContent = text;
  el.hidden = text === '';
}

// ---- Following the head ----

// Blocks past the newest kept one, up to the head, with their virtual
// operations; at most kRecentBlocks are kept.
async function loadNewBlocks(head) {
  const newest = chain.blocks[0]?.number ?? 0;
  const from = Math.max(head - kRecentBlocks + 1, newest + 1);
  if (from > head) return [];
  const { blocks } = await call('block_api.get_block_range', { starting_block_num: from, count: head - from + 1 });
  let virtual = [];
  try {
    const answer = await call('account_history_api.enum_virtual_ops', {
      block_range_begin: from,
      block_range_end: head + 1,
    });
    virtual = answer.ops ?? [];
  } catch {
    // Blocks are shown without their virtual operations then.
  }
  const added = blocks.map((block, i) => ({
    number: from + i,
    block,
    virtualOps: virtual.filter((v) => v.block === from + i),
  }));
  chain.blocks = [...added.reverse(), ...chain.blocks].slice(0, kRecentBlocks);
  return added;
}

let pollTimer = 0;
async function poll() {
  try {
    const props = await call('condenser_api.get_dynamic_global_properties');
    const moved = props.head_block_number !== chain.props?.head_block_number;
    chain.props = props;
    if (!chain.version) chain.version = await call('condenser_api.get_version');
    if (!chain.node) chain.node = await call('quillfin_api.get_node_info');
    showHead();
    setStatus('');
    if (moved) {
      await loadNewBlocks(props.head_block_number);
      current.onHead?.();
    }
  } catch (e) {
    setStatus(e instanceof RpcError ? e.message : `the node could not be reached: ${e.message}`);
  }
  pollTimer = setTimeout(poll, kPollMs);
}

// ---- Views ----

// The view on screen: its element and what it does when a block arrives.
let current = { onHead: null };
let generation = 0;

function mount(...nodes) {
  const view = document.getElementById('view');
  view.replaceChildren(...nodes);
  return view;
}

// Fills `into` with what `load` builds; a view left meanwhile is not touched.
async function fill(into, load) {
  const mine = generation;
  try {
    const nodes = await load();
    if (mine === generation) into.replaceChildren(...[nodes].flat(Infinity));
  } catch (e) {
    if (mine === generation) into.replaceChildren(failure(e));
  }
}

function blockCard(entry) {
  const { number, block, virtualOps } = entry;
  const ids = block.transaction_ids ?? [];
  const txs = block.transactions ?? [];
  return h('article', { class: 'block-card', 'data-block': number },
    h('header', {}, blockLink(number), ' ',
      h('span', { class: 'muted' }, `${block.timestamp} · ${block.witness} · ${txs.length} transaction${txs.length === 1 ? '' : 's'}`)),
    txs.map((tx, i) => h('div', { class: 'tx-row' }, ids[i] ? txLink(ids[i]) : null, h('div', {}, (tx.operations ?? []).map((op) => operationLine(op))))),
    virtualOps.length ? h('div', { class: 'tx-row' }, h('span', { class: 'muted' }, 'virtual'),
      h('div', {}, virtualOps.map((v) => operationLine(v.op, 'virtual')))) : null);
}

// The recent blocks, newest first; a run of blocks without anything in
// them takes one line.
function recentBlockCards(entries) {
  const cards = [];
  let run = [];
  const endRun = () => {
    if (!run.length) return;
    const newest = run[0].number;
    const oldest = run[run.length - 1].number;
    cards.push(h('article', { class: 'block-card quiet' }, blockLink(newest),
      oldest === newest ? '' : [' … ', blockLink(oldest)], ' ',
      h('span', { class: 'muted' }, `no transactions (${run.length} block${run.length === 1 ? '' : 's'})`)));
    run = [];
  };
  for (const entry of entries) {
    if ((entry.block.transactions ?? []).length || entry.virtualOps.length) {
      endRun();
      cards.push(blockCard(entry));
    } else {
      run.push(entry);
    }
  }
  endRun();
  return cards;
}

function accountsTable(accounts) {
  const props = chain.props;
  return table(['account', 'balance', 'vesting', 'savings'], accounts.map((a) => [
    accountLink(a.name),
    [h('div', {}, a.balance), h('div', {}, a.hbd_balance)],
    props ? `${f.fixed3(f.vestsToHive(a.vesting_shares, props))} HP` : a.vesting_shares,
    [h('div', {}, a.savings_balance), h('div', {}, a.savings_hbd_balance)],
  ]), { class: 'accounts' });
}

function seededKeysTable(seeded) {
  return table(['account', 'role', 'public key', 'private key (WIF)'], seeded.flatMap((s) => [
    [accountLink(s.name), 'active', h('code', {}, s.active_key), s.active_private_key ? h('code', { class: 'secret' }, s.active_private_key) : h('span', { class: 'muted' }, 'replaced by an update')],
    ['', 'posting', h('code', {}, s.posting_key), s.posting_private_key ? h('code', { class: 'secret' }, s.posting_private_key) : h('span', { class: 'muted' }, 'replaced by an update')],
  ]), { class: 'keys' });
}

function homeView() {
  const blocks = h('div', { id: 'recent-blocks' });
  const accounts = h('div', { id: 'accounts' }, empty('Loading…'));
  const keys = h('div', { id: 'seeded-keys' }, empty('Loading…'));
  mount(h('div', { class: 'columns' },
    section('Recent blocks', blocks),
    h('div', {}, section('Accounts', accounts), section('Seeded accounts and their keys', keys))));
  const showBlocks = () => {
    blocks.replaceChildren(...(chain.blocks.length ? recentBlockCards(chain.blocks) : [empty('Waiting for the first block…')]));
  };
  const showAccounts = () => fill(accounts, async () => {
    const names = await call('condenser_api.lookup_accounts', ['', kListLimit]);
    if (!names.length) return empty('No accounts.');
    return accountsTable(await call('condenser_api.get_accounts', [names]));
  });
  const showKeys = () => fill(keys, async () => {
    const node = chain.node ?? (chain.node = await call('quillfin_api.get_node_info'));
    return node.seeded_accounts.length ? seededKeysTable(node.seeded_accounts) : empty('No seeded accounts.');
  });
  showBlocks();
  showAccounts();
  showKeys();
  return { onHead: () => { showBlocks(); showAccounts(); } };
}

function blockView(number) {
  const body = h('div', {}, empty('Loading…'));
  mount(section(`Block #${number}`, body));
  fill(body, async () => {
    const head = chain.props?.head_block_number;
    if (head !== undefined && number > head) return empty(`Block #${number} is not produced yet: the head is #${head}.`);
    const block = await call('condenser_api.get_block', [number]);
    if (!block) return empty(`No block #${number}.`);
    let virtualOps = [];
    try {
      virtualOps = await call('condenser_api.get_ops_in_block', [number, true]);
    } catch {
      // Shown without them.
    }
    return [
      keyValues([
        ['id', h('code', {}, block.block_id)],
        ['previous', h('code', {}, block.previous)],
        ['time', `${block.timestamp} UTC`],
        ['witness', accountLink(block.witness)],
        ['transactions', String((block.transactions ?? []).length)],
      ]),
      blockCard({ number, block, virtualOps: virtualOps ?? [] }),
    ];
  });
  return {};
}

function txView(id) {
  const body = h('div', {}, empty('Loading…'));
  mount(section('Transaction', body));
  const load = () => fill(body, async () => {
    // The status first: a permissive node answers get_transaction with a
    // made-up transaction for an id it does not hold.
    const { status } = await call('transaction_status_api.find_transaction', { transaction_id: id });
    if (status === 'unknown') return empty(`No transaction ${id} is known to this node.`);
    let tx;
    try {
      tx = await call('condenser_api.get_transaction', [id]);
    } catch (e) {
      if (e instanceof RpcError) return empty(`Transaction ${id} (${status.replace(/_/g, ' ')}) cannot be read: ${e.message}`);
      throw e;
    }
    return [
      keyValues([
        ['id', h('code', { 'data-field': 'transaction_id' }, tx.transaction_id)],
        ['block', blockLink(tx.block_num)],
        ['position', String(tx.transaction_num)],
        ['status', status.replace(/_/g, ' ')],
        ['expiration', `${tx.expiration} UTC`],
      ]),
      h('h3', {}, 'Operations'),
      h('div', { class: 'tx-ops' }, (tx.operations ?? []).map((op) => operationLine(op))),
      h('h3', {}, 'Signatures'),
      (tx.signatures ?? []).map((s) => h('div', {}, h('code', { class: 'wrap' }, s))),
    ];
  });
  load();
  return { onHead: load };
}

function accountSummary(account, rc, seeded) {
  const props = chain.props;
  const hp = (vests) => (props ? `${f.fixed3(f.vestsToHive(vests, props))} HP` : '');
  const now = Date.now() / 1000;
  const voting = f.manaPercent(account.voting_manabar?.current_mana, f.maxVotingMana(account),
    account.voting_manabar?.last_update_time, now);
  const rcPct = rc ? f.manaPercent(rc.rc_manabar.current_mana, rc.max_rc, rc.rc_manabar.last_update_time, now) : NaN;
  const roleKeys = (role) => (account[role]?.key_auths ?? []).map(([key, weight]) => h('div', {}, h('code', {}, key), ` weight ${weight}`));
  const roleAccounts = (role) => (account[role]?.account_auths ?? []).map(([name, weight]) => h('div', {}, accountLink(name), ` weight ${weight}`));
  return [
    h('div', { class: 'columns' },
      h('div', {},
        h('h3', {}, 'Balances'),
        keyValues([
          ['HIVE', account.balance, 'balance'],
          ['HBD', account.hbd_balance, 'hbd_balance'],
          ['savings HIVE', account.savings_balance, 'savings_balance'],
          ['savings HBD', account.savings_hbd_balance, 'savings_hbd_balance'],
          ['vesting', `${account.vesting_shares} (${hp(account.vesting_shares)})`, 'vesting_shares'],
          ['delegated', `${account.delegated_vesting_shares} (${hp(account.delegated_vesting_shares)})`],
          ['received', `${account.received_vesting_shares} (${hp(account.received_vesting_shares)})`],
          ['rewards to claim', [account.reward_hive_balance, account.reward_hbd_balance, account.reward_vesting_balance].join(' · ')],
        ])),
      h('div', {},
        h('h3', {}, 'Mana'),
        bar('voting', voting, 'voting'),
        rc ? bar('resource credits', rcPct, 'rc') : empty('No resource-credit account.'),
        h('h3', {}, 'Facts'),
        keyValues([
          ['created', `${account.created} UTC`],
          ['posts and comments', String(account.post_count ?? '')],
          ['reputation', String(account.reputation ?? '')],
          ['witness votes', (account.witness_votes ?? []).join(', ') || 'none'],
        ]))),
    h('h3', {}, 'Keys'),
    keyValues([
      ['owner', [roleKeys('owner'), roleAccounts('owner')]],
      ['active', [roleKeys('active'), roleAccounts('active')]],
      ['posting', [roleKeys('posting'), roleAccounts('posting')]],
      ['memo', h('code', {}, account.memo_key)],
      ...(seeded
        ? [
            ['active private key', seeded.active_private_key ? h('code', { class: 'secret' }, seeded.active_private_key) : 'replaced by an update', 'active_private_key'],
            ['posting private key', seeded.posting_private_key ? h('code', { class: 'secret' }, seeded.posting_private_key) : 'replaced by an update', 'posting_private_key'],
          ]
        : []),
    ]),
  ];
}

function historyList(name, into) {
  // Each page is read from `start` back; -1 is the newest entry.
  const pageFrom = (start) => fill(into, async () => {
    const limit = start < 0 ? kHistoryPage : Math.min(kHistoryPage, start + 1);
    const entries = await call('condenser_api.get_account_history', [name, start, limit]);
    if (!entries.length) return empty('No operations yet.');
    const newestFirst = [...entries].reverse();
    const lowest = newestFirst[newestFirst.length - 1][0];
    const rows = newestFirst.map(([index, e]) => h('div', { class: 'history-row' },
      h('span', { class: 'muted mono' }, String(index)),
      blockLink(e.block),
      e.trx_id && !/^0+$/.test(e.trx_id) ? txLink(e.trx_id) : h('span', { class: 'muted' }, 'virtual'),
      operationLine(e.op)));
    return [
      ...rows,
      h('div', { class: 'pager' },
        start >= 0 ? h('button', { type: 'button', onclick: () => pageFrom(-1) }, 'Newest') : null,
        lowest > 0 ? h('button', { type: 'button', class: 'older', onclick: () => pageFrom(lowest - 1) }, 'Older') : null),
    ];
  });
  pageFrom(-1);
}

function accountView(name) {
  const summary = h('div', {}, empty('Loading…'));
  mount(section(h('span', {}, 'Account ', h('span', { id: 'account-name' }, `@${name}`)), summary));
  const mine = generation;
  let shown = false;
  const showSummary = () => fill(summary, async () => {
    // lookup_account_names answers only stored accounts (get_accounts makes
    // one up in permissive mode).
    const [account] = await call('condenser_api.lookup_account_names', [[name]]);
    if (!account) return empty(`No account @${name}.`);
    let rc = null;
    try {
      ({ rc_accounts: [rc] } = await call('rc_api.find_rc_accounts', { accounts: [name] }));
    } catch {
      // Shown without resource credits.
    }
    const node = chain.node ?? (chain.node = await call('quillfin_api.get_node_info'));
    if (!shown && mine === generation) {
      shown = true;
      accountSections(name);
    }
    return accountSummary(account, rc ?? null, node.seeded_accounts.find((s) => s.name === name));
  });
  showSummary();
  return { onHead: showSummary };
}

// An account's history, posts, follows, delegations and orders, below its
// summary.
function accountSections(name) {
  const history = h('div', {}, empty('Loading…'));
  const posts = h('div', {}, empty('Loading…'));
  const follows = h('div', {}, empty('Loading…'));
  const delegations = h('div', {}, empty('Loading…'));
  const orders = h('div', {}, empty('Loading…'));
  document.getElementById('view').append(
    h('div', { class: 'columns' },
      section('History', history),
      h('div', {}, section('Posts', posts), section('Followers and following', follows),
        section('Delegations', delegations), section('Open orders', orders))));
  historyList(name, history);
  fill(posts, async () => {
    const list = await call('bridge.get_account_posts', { sort: 'posts', account: name, limit: kHistoryPage });
    if (!list.length) return empty('No posts.');
    return list.map((p) => h('div', { class: 'post-row' }, postLink(p.author, p.permlink), ' ',
      h('span', {}, p.title || (p.depth > 0 ? '(reply)' : '')), ' ',
      h('span', { class: 'muted' }, `${p.created} · ${p.children} replies · ${p.stats?.total_votes ?? p.active_votes?.length ?? 0} votes`)));
  });
  fill(follows, async () => {
    const [followers, following] = await Promise.all([
      call('condenser_api.get_followers', [name, '', 'blog', kListLimit]),
      call('condenser_api.get_following', [name, '', 'blog', kListLimit]),
    ]);
    const names = (list, key) => (list.length ? list.map((x) => [accountLink(x[key]), ' ']) : h('span', { class: 'muted' }, 'none'));
    return keyValues([
      ['followers', names(followers, 'follower')],
      ['following', names(following, 'following')],
    ]);
  });
  fill(delegations, async () => {
    const list = await call('condenser_api.get_vesting_delegations', [name, '', kListLimit]);
    if (!list.length) return empty('None delegated.');
    return table(['to', 'shares', 'since'], list.map((d) => [accountLink(d.delegatee), d.vesting_shares, d.min_delegation_time]));
  });
  fill(orders, async () => {
    const list = await call('condenser_api.get_open_orders', [name]);
    if (!list.length) return empty('No open orders.');
    return table(['id', 'for sale', 'price', 'expires'], list.map((o) => [
      String(o.orderid), String(o.for_sale), JSON.stringify(o.sell_price), o.expiration]));
  });
}

function postView(author, permlink) {
  const body = h('div', {}, empty('Loading…'));
  const replies = h('div', {}, empty('Loading…'));
  mount(section(h('span', {}, 'Post ', postLink(author, permlink)), body), section('Replies', replies));
  const load = () => fill(body, async () => {
    const { comments } = await call('database_api.find_comments', { comments: [[author, permlink]] });
    const p = comments[0];
    if (!p) return empty(`No post @${author}/${permlink}.`);
    const votes = await call('condenser_api.get_active_votes', [author, permlink]);
    return [
      h('h3', { class: 'post-title' }, p.title || '(no title)'),
      keyValues([
        ['author', accountLink(p.author)],
        ['in reply to', p.parent_author ? postLink(p.parent_author, p.parent_permlink) : `#${p.parent_permlink}`],
        ['created', `${p.created} UTC`],
        ['metadata', h('code', { class: 'wrap' }, p.json_metadata)],
      ]),
      h('pre', { class: 'post-body' }, p.body),
      h('h3', {}, `Votes (${votes.length})`),
      votes.length
        ? table(['voter', 'weight', 'rshares', 'time'], votes.map((v) => [accountLink(v.voter), `${v.percent / 100}%`, String(v.rshares), v.time]))
        : empty('No votes.'),
    ];
  });
  load();
  fill(replies, async () => {
    const list = await call('condenser_api.get_content_replies', [author, permlink]);
    if (!list.length) return empty('No replies.');
    return list.map((r) => h('div', { class: 'reply' }, h('div', {}, postLink(r.author, r.permlink), ' ',
      h('span', { class: 'muted' }, r.created)), h('pre', { class: 'post-body' }, r.body)));
  });
  return { onHead: load };
}

function route() {
  generation += 1;
  const r = f.parseRoute(location.hash);
  switch (r.view) {
    case 'block':
      current = blockView(r.number);
      break;
    case 'tx':
      current = txView(r.id);
      break;
    case 'account':
      current = accountView(r.name);
      break;
    case 'post':
      current = postView(r.author, r.permlink);
      break;
    default:
      current = homeView();
  }
  window.scrollTo(0, 0);
}

// ---- Search ----

function search(event) {
  event.preventDefault();
  const input = document.getElementById('search');
  const query = f.classifyQuery(input.value);
  const target = f.routeOf(query);
  const hint = document.getElementById('search-hint');
  hint.textContent = target ? '' : query.reason;
  if (!target) return;
  if (location.hash === target) route();
  else location.hash = target;
}

document.getElementById('search-form').addEventListener('submit', search);
window.addEventListener('hashchange', route);
route();
poll();
// Stopped with the page; kept for a debugger's sake.
window.explorerStop = () => clearTimeout(pollTimer);
