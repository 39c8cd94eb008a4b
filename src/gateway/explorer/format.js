// What the explorer shows, worked out from API answers without touching the
// page: operations as readable lines, amounts, mana bars, and what a search
// text asks for. Everything here is a pure function, so node runs it too.

// The symbols of the asset identifiers (NAI) the appbase answers use.
const kNaiSymbols = { '@@000000021': 'HIVE', '@@000000013': 'HBD', '@@000000037': 'VESTS' };

// An amount as the legacy text "1.000 HIVE", from that text or from the
// appbase form {amount, precision, nai}. Anything else is shown as JSON.
export function assetText(asset) {
  if (typeof asset === 'string') return asset;
  if (asset && typeof asset === 'object' && 'amount' in asset && 'precision' in asset) {
    const digits = String(asset.amount).replace(/^-/, '').padStart(asset.precision + 1, '0');
    const sign = String(asset.amount).startsWith('-') ? '-' : '';
    const whole = digits.slice(0, digits.length - asset.precision);
    const fraction = asset.precision > 0 ? '.' + digits.slice(digits.length - asset.precision) : '';
    return `${sign}${whole}${fraction} ${kNaiSymbols[asset.nai] ?? asset.nai}`;
  }
  return JSON.stringify(asset);
}

// The number of an amount text ("1.000 HIVE" is 1); NaN when it is none.
export function assetAmount(asset) {
  return Number.parseFloat(assetText(asset));
}

// Vesting shares in HIVE at the head's price: shares times the vesting fund
// over the total shares, both from the dynamic global properties.
export function vestsToHive(vests, props) {
  const fund = assetAmount(props.total_vesting_fund_hive);
  const shares = assetAmount(props.total_vesting_shares);
  if (!(shares > 0)) return NaN;
  return (assetAmount(vests) * fund) / shares;
}

// "1,234.567 HP"-style text of a number with three decimals.
export function fixed3(n) {
  if (!Number.isFinite(n)) return '?';
  return n.toLocaleString('en-US', { minimumFractionDigits: 3, maximumFractionDigits: 3 });
}

// How full a mana bar is now, in percent: the stored mana, regenerated
// linearly over five days since its last update, as Hive's clients reckon it.
export const kManaRegenerationSeconds = 5 * 24 * 3600;
export function manaPercent(current, max, lastUpdate, nowSeconds) {
  const full = Number(max);
  if (!(full > 0)) return 0;
  const elapsed = Math.max(0, nowSeconds - Number(lastUpdate));
  const mana = Math.min(full, Number(current) + (elapsed * full) / kManaRegenerationSeconds);
  return Math.max(0, Math.min(100, (mana * 100) / full));
}

// The voting mana an account can hold: its effective vesting shares in
// millionths (its own, plus received, less delegated).
export function maxVotingMana(account) {
  const vests =
    assetAmount(account.vesting_shares) +
    (assetAmount(account.received_vesting_shares) || 0) -
    (assetAmount(account.delegated_vesting_shares) || 0);
  return vests * 1e6;
}

// An operation as [type, body], from either answer form: legacy ["transfer",
// {...}] or appbase {"type": "transfer_operation", "value": {...}}.
export function operationParts(op) {
  if (Array.isArray(op) && op.length === 2) return [String(op[0]), op[1] ?? {}];
  if (op && typeof op === 'object' && typeof op.type === 'string') {
    return [op.type.replace(/_operation$/, ''), op.value ?? {}];
  }
  return ['unknown', op];
}

// Pieces of a line: text, or links the page turns into anchors. A member
// the wording needs and the body lacks throws, and the operation is shown
// as it is.
function need(value) {
  if (value === undefined || value === null) throw new TypeError('a member is missing');
  return value;
}
const acct = (name) => ({ account: String(need(name)) });
const post = (author, permlink) => ({ post: { author: String(need(author)), permlink: String(need(permlink)) } });
const quoted = (text) => `'${need(text)}'`;
const percent = (basisPoints) => `${Number(need(basisPoints)) / 100}%`;
const amount = (asset) => assetText(need(asset));

// What a custom_json of the follow plugin says, or null.
function followLine(body) {
  let payload;
  try {
    payload = JSON.parse(body.json);
  } catch {
    return null;
  }
  if (!Array.isArray(payload) || payload.length !== 2 || typeof payload[1] !== 'object') return null;
  const [kind, data] = payload;
  if (kind === 'follow' && data.follower && data.following) {
    const what = Array.isArray(data.what) ? data.what : [];
    const verb = what.includes('blog') ? 'follows' : what.includes('ignore') ? 'mutes' : 'unfollows';
    return [acct(data.follower), ` ${verb} `, acct(data.following)];
  }
  if (kind === 'reblog' && data.account && data.author && data.permlink) {
    return [acct(data.account), ' reblogs ', post(data.author, data.permlink)];
  }
  return null;
}

const kDescribers = {
  transfer: (b) => [acct(b.from), ' → ', acct(b.to), ` ${amount(b.amount)}`, ...(b.memo ? [` ${quoted(b.memo)}`] : [])],
  transfer_to_savings: (b) => [acct(b.from), ' → savings of ', acct(b.to), ` ${amount(b.amount)}`, ...(b.memo ? [` ${quoted(b.memo)}`] : [])],
  transfer_from_savings: (b) => [acct(b.from), ' savings → ', acct(b.to), ` ${amount(b.amount)} (request ${b.request_id})`, ...(b.memo ? [` ${quoted(b.memo)}`] : [])],
  transfer_to_vesting: (b) =>
    b.to && b.to !== b.from
      ? [acct(b.from), ` powers up ${amount(b.amount)} for `, acct(b.to)]
      : [acct(b.from), ` powers up ${amount(b.amount)}`],
  withdraw_vesting: (b) => [acct(b.account), ` powers down ${amount(b.vesting_shares)}`],
  delegate_vesting_shares: (b) => [acct(b.delegator), ` delegates ${amount(b.vesting_shares)} to `, acct(b.delegatee)],
  comment: (b) =>
    b.parent_author
      ? [acct(b.author), ' replies ', post(b.author, b.permlink), ' to ', post(b.parent_author, b.parent_permlink)]
      : [acct(b.author), ' posts ', post(b.author, b.permlink), ...(b.title ? [` ${quoted(b.title)}`] : [])],
  comment_options: (b) => {
    const beneficiaries = (b.extensions ?? []).flatMap((e) => (Array.isArray(e) ? e[1]?.beneficiaries ?? [] : e?.value?.beneficiaries ?? []));
    const shares = beneficiaries.map((x) => `${x.account} ${percent(x.weight)}`).join(', ');
    return [acct(b.author), ' sets the payout of ', post(b.author, b.permlink),
      `: at most ${amount(b.max_accepted_payout)}, ${percent(b.percent_hbd)} HBD` +
      (b.allow_votes === false ? ', no votes' : '') + (b.allow_curation_rewards === false ? ', no curation' : '') +
      (shares ? `, beneficiaries ${shares}` : '')];
  },
  delete_comment: (b) => [acct(b.author), ' deletes ', post(b.author, b.permlink)],
  vote: (b) =>
    Number(b.weight) === 0
      ? [acct(b.voter), ' takes back the vote on ', post(b.author, b.permlink)]
      : [acct(b.voter), Number(b.weight) < 0 ? ' downvotes ' : ' votes ', post(b.author, b.permlink), ` ${percent(Math.abs(b.weight))}`],
  custom_json: (b) => {
    if (b.id === 'follow') {
      const line = followLine(b);
      if (line) return line;
    }
    const by = [...(b.required_auths ?? []), ...(b.required_posting_auths ?? [])];
    return ['custom_json ', quoted(b.id), ' by ', ...by.flatMap((n, i) => (i ? [', ', acct(n)] : [acct(n)])), `: ${b.json}`];
  },
  claim_reward_balance: (b) => [acct(b.account), ` claims ${[b.reward_hive, b.reward_hbd, b.reward_vests].filter((x) => x !== undefined).map(assetText).join(', ')}`],
  account_create: (b) => [acct(b.creator), ' creates ', acct(b.new_account_name), ` (fee ${amount(b.fee)})`],
  account_create_with_delegation: (b) => [acct(b.creator), ' creates ', acct(b.new_account_name), ` (fee ${amount(b.fee)}, delegation ${amount(b.delegation)})`],
  account_update: (b) => [acct(b.account), ` updates its account${['owner', 'active', 'posting'].filter((r) => b[r]).map((r) => ` (${r} authority)`).join('')}`],
  account_update2: (b) => [acct(b.account), ` updates its account${['owner', 'active', 'posting'].filter((r) => b[r]).map((r) => ` (${r} authority)`).join('')}`],
  account_witness_vote: (b) => [acct(b.account), b.approve === false ? ' withdraws its witness vote for ' : ' votes for witness ', acct(b.witness)],
  // Virtual operations: what the chain did on its own.
  producer_reward: (b) => ['block reward to ', acct(b.producer), ` ${amount(b.vesting_shares)}`],
  author_reward: (b) => ['author reward to ', acct(b.author), ' for ', post(b.author, b.permlink), `: ${[b.hbd_payout, b.hive_payout, b.vesting_payout].filter((x) => x !== undefined).map(assetText).join(', ')}`],
  curation_reward: (b) => ['curation reward to ', acct(b.curator), ` ${amount(b.reward)} for `, post(b.author ?? b.comment_author, b.permlink ?? b.comment_permlink)],
  comment_benefactor_reward: (b) => ['beneficiary reward to ', acct(b.benefactor), ' for ', post(b.author, b.permlink)],
  fill_vesting_withdraw: (b) => [acct(b.from_account), ` power-down pays ${amount(b.deposited)} to `, acct(b.to_account)],
  fill_transfer_from_savings: (b) => [acct(b.from), ' savings paid out → ', acct(b.to), ` ${amount(b.amount)}`],
  interest: (b) => ['interest to ', acct(b.owner), ` ${amount(b.interest)}`],
  transfer_to_vesting_completed: (b) => [acct(b.from_account), ` powered up ${amount(b.hive_vested)} into ${amount(b.vesting_shares_received)} for `, acct(b.to_account)],
  account_created: (b) => ['account ', acct(b.new_account_name), ' created by ', acct(b.creator)],
};

// An operation as pieces of one readable line: strings, {account: name} and
// {post: {author, permlink}}. An operation without its own wording shows its
// type and body.
export function describeOperation(op) {
  const [type, body] = operationParts(op);
  const describe = kDescribers[type.replace(/_operation$/, '')];
  if (describe) {
    try {
      return describe(body);
    } catch {
      // A body of an unexpected shape is shown as it is, below.
    }
  }
  return [`${type} ${JSON.stringify(body)}`];
}

// The pieces of a line as plain text: "alice → bob 1.000 HIVE 'memo'".
export function partsText(parts) {
  return parts
    .map((p) => (typeof p === 'string' ? p : p.account !== undefined ? p.account : `@${p.post.author}/${p.post.permlink}`))
    .join('');
}

// What a search text asks for: {kind: 'block', number}, {kind: 'tx', id},
// {kind: 'post', author, permlink}, {kind: 'account', name}, or
// {kind: 'none', reason}.
export function classifyQuery(text) {
  const q = String(text).trim();
  if (q === '') return { kind: 'none', reason: 'type an account, a block number, a transaction id or @author/permlink' };
  // An id may be all digits: it is tried before a block number.
  if (/^[0-9a-fA-F]{40}$/.test(q)) return { kind: 'tx', id: q.toLowerCase() };
  if (/^#?\d+$/.test(q)) {
    const number = Number(q.replace('#', ''));
    if (Number.isSafeInteger(number) && number > 0 && number < 2 ** 32) return { kind: 'block', number };
    return { kind: 'none', reason: `no block can have the number ${q}` };
  }
  const postMatch = /^@?([a-z0-9][a-z0-9.-]*)\/([^\s/]+)$/.exec(q);
  if (postMatch) return { kind: 'post', author: postMatch[1], permlink: postMatch[2] };
  const accountMatch = /^@?([a-z][a-z0-9.-]{2,15})$/.exec(q.toLowerCase());
  if (accountMatch) return { kind: 'account', name: accountMatch[1] };
  return { kind: 'none', reason: `${JSON.stringify(q)} is no account name, block number, transaction id or @author/permlink` };
}

// The path of the view a search leads to, or null.
export function routeOf(query) {
  switch (query.kind) {
    case 'block':
      return `#/block/${query.number}`;
    case 'tx':
      return `#/tx/${query.id}`;
    case 'post':
      return `#/post/${encodeURIComponent(query.author)}/${encodeURIComponent(query.permlink)}`;
    case 'account':
      return `#/account/${encodeURIComponent(query.name)}`;
    default:
      return null;
  }
}

// The view a location hash names: {view, ...}; home for anything else.
export function parseRoute(hash) {
  const parts = String(hash).replace(/^#\/?/, '').split('/').map((p) => {
    try {
      return decodeURIComponent(p);
    } catch {
      return p;
    }
  });
  const [view, a, b] = parts;
  if (view === 'block' && /^\d+$/.test(a ?? '')) return { view, number: Number(a) };
  if (view === 'tx' && a) return { view, id: a };
  if (view === 'account' && a) return { view, name: a };
  if (view === 'post' && a && b) return { view, author: a, permlink: parts.slice(2).join('/') };
  return { view: 'home' };
}

// "12 s ago"-style age of a chain time ("2027-01-02T22:21:30", UTC).
export function ageText(chainTime, nowMs) {
  const then = Date.parse(`${chainTime}Z`);
  if (Number.isNaN(then)) return '';
  const seconds = Math.round((nowMs - then) / 1000);
  if (seconds < 0) return 'in the future';
  if (seconds < 60) return `${seconds} s ago`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)} h ago`;
  return `${Math.floor(seconds / 86400)} d ago`;
}
