// Renders the feed, a thread and a profile from the bridge methods, reading
// the members a Hive front end reads (payout_at, stats, author_reputation,
// replies, reblogged_by ...), so that an answer missing one of them throws
// and shows as a console error. Query parameters: node (the JSON-RPC URL),
// post (author/permlink of the thread), account (the profile's).
'use strict';

const params = new URLSearchParams(location.search);
const node = params.get('node');
let callId = 0;

// One JSON-RPC call; an error answer rejects with its message.
async function bridge(method, args) {
  const response = await fetch(node, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', method: `bridge.${method}`, params: args, id: ++callId }),
  });
  const answer = await response.json();
  if (answer.error) throw new Error(`bridge.${method}: ${answer.error.message}`);
  return answer.result;
}

function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'class') e.className = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

// The line under a post's title: author (reputation), date, payout, votes.
function meta(post) {
  const day = post.payout_at.slice(0, post.payout_at.indexOf('T'));
  const payout = post.pending_payout_value.split(' ')[0];
  const votes = post.active_votes.length;
  return el('div', { class: 'meta' },
    el('span', { class: 'author' }, post.author),
    ` (${Math.floor(post.author_reputation)}) · ${post.created.replace('T', ' ')} · `,
    el('span', { class: 'payout' }, `$${payout} on ${day}`),
    ` · ${votes} votes · ${post.children} comments`);
}

function ref(post) { return `${post.author}/${post.permlink}`; }

async function renderFeed() {
  const posts = await bridge('get_ranked_posts', { sort: 'created', limit: 20 });
  const list = document.getElementById('feed-list');
  for (const post of posts) {
    const tags = (post.json_metadata.tags ?? []).join(', ');
    list.append(el('li', { class: `feed-item${post.stats.gray ? ' gray' : ''}`, 'data-ref': ref(post) },
      el('a', { class: 'title', href: post.url }, post.title),
      meta(post),
      el('div', { class: 'tags' }, tags)));
  }
}

function renderComment(discussion, key) {
  const post = discussion[key];
  const children = el('div', { class: 'children' });
  for (const reply of post.replies) children.append(renderComment(discussion, reply));
  return el('div', { class: post.depth > 0 ? 'comment' : 'root', 'data-ref': key, 'data-depth': String(post.depth) },
    post.depth === 0 ? el('h3', { class: 'title' }, post.title) : '',
    meta(post),
    el('div', { class: 'body' }, post.body),
    children);
}

async function renderThread(key) {
  const [author, permlink] = key.split('/');
  const discussion = await bridge('get_discussion', { author, permlink });
  document.getElementById('thread').append(renderComment(discussion, key));
}

async function renderProfile(account) {
  const profile = await bridge('get_profile', { account });
  const card = document.getElementById('profile-card');
  card.append(
    el('h3', { class: 'name' }, profile.metadata.profile.name || profile.name),
    el('div', { class: 'about' }, profile.metadata.profile.about),
    el('div', { class: 'reputation' }, String(Math.floor(profile.reputation))),
    el('div', { class: 'post-count' }, String(profile.post_count)),
    el('div', { class: 'followers' }, String(profile.stats.followers)),
    el('div', { class: 'following' }, String(profile.stats.following)),
    el('div', { class: 'created' }, profile.created.slice(0, 10)));
  const blog = await bridge('get_account_posts', { sort: 'blog', account, limit: 20 });
  const list = document.getElementById('blog-list');
  for (const post of blog) {
    const by = post.reblogged_by ? post.reblogged_by.join(', ') : '';
    list.append(el('li', { class: 'blog-item', 'data-ref': ref(post), 'data-reblogged-by': by },
      el('a', { class: 'title', href: post.url }, post.title), meta(post)));
  }
}

async function main() {
  await renderFeed();
  if (params.get('post')) await renderThread(params.get('post'));
  if (params.get('account')) await renderProfile(params.get('account'));
  document.body.dataset.ready = 'yes';
}

main().catch((e) => {
  console.error(e.message);
  document.getElementById('errors').textContent = e.stack;
  document.body.dataset.ready = 'failed';
});
