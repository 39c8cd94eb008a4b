// Validators and mutators of the modelled operation kinds.
#include "chain/mutators.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "base/timetext.h"
#include "chain/account_mutators.h"
#include "chain/balances.h"
#include "chain/savings_mutators.h"
#include "chain/validation_rules.h"

namespace quillfin::chain {
namespace {

Error accountReadFailed(std::string_view name, const Error& cause) {
  return cause.Wrap(fmt::format("failed to read account {}", name));
}

// The record of an account that a transfer names before it exists.
state::AccountData newAccountRecord(std::string_view name) {
  return state::FreshAccount(name, Amount::Hive(0), Amount::Hbd(0), Amount::Vests(0),
                             NowTimeText());
}

// The stored account, or a fresh record when none is stored.
Result<state::AccountData> accountOrNew(const state::Reader& st, std::string_view name) {
  // Read straight into the answer (an account record is large to move).
  Result<state::AccountData> account = st.GetAccount(name);
  if (account) return account;
  if (account.error().IsNotFound()) return newAccountRecord(name);
  return Fail(accountReadFailed(name, account.error()));
}

// An amount a transfer can move: a positive HIVE or HBD amount as the
// chain reads it; nullopt for anything else.
std::optional<Amount> movableAmount(const crypto::Asset& asset) {
  Result<Amount> amount = readAmount(asset);
  if (!amount || amount->units <= 0 || amount->symbol == AssetSymbol::kVests) return std::nullopt;
  return *amount;
}

}  // namespace

Result<std::optional<state::AccountData>> findAccount(const state::Reader& st,
                                                      std::string_view name) {
  Result<state::AccountData> account = st.GetAccount(name);
  if (account) return std::optional<state::AccountData>(std::move(*account));
  if (account.error().IsNotFound()) return std::optional<state::AccountData>();
  return Fail(accountReadFailed(name, account.error()));
}

Result<std::string> HeadTimeText(const state::Reader& st) {
  Result<state::DynamicProperties> props = st.GetDynamicProperties();
  if (!props) return Fail(props.error());
  return props->time.empty() ? NowTimeText() : props->time;
}

Result<state::AccountData> existingAccount(const state::Reader& st, std::string_view name,
                                           std::string_view role) {
  Result<std::optional<state::AccountData>> account = findAccount(st, name);
  if (!account) return Fail(account.error());
  if (!*account) {
    if (role.empty()) return Fail(fmt::format("account {} does not exist", name));
    return Fail(fmt::format("{} account {} does not exist", role, name));
  }
  return std::move(**account);
}

Result<int64_t> chainHeadTime(const state::Reader& st) {
  Result<state::DynamicProperties> props = st.GetDynamicProperties();
  if (!props) return Fail(props.error());
  return ParseTimeText(props->time).value_or(NowUnix());
}

Status chainAccountExists(const state::Reader& st, std::string_view name) {
  Result<std::optional<state::AccountData>> account = findAccount(st, name);
  if (!account) return Fail(account.error());
  if (!*account) return Fail(fmt::format("Account {} doesn't exist", name));
  return Ok();
}

Status validateTransfer(const state::Reader& st, const TransferRecord& op) {
  std::string_view from = op.from, to = op.to;
  Result<std::optional<state::AccountData>> sender = findAccount(st, from);
  if (!sender) return Fail(sender.error());
  if (!*sender) return Fail(fmt::format("sender account {} does not exist", from));
  Result<std::optional<state::AccountData>> recipient = findAccount(st, to);
  if (!recipient) return Fail(recipient.error());
  if (!*recipient) return Fail(fmt::format("recipient account {} does not exist", to));
  // An amount a transfer cannot move is refused by the operation's validation.
  std::optional<Amount> amount = movableAmount(op.amount);
  if (!amount) return Ok();
  const Amount balance = LiquidBalance(**sender, amount->symbol)->value();
  if (amount->units > balance.units) {
    return Fail(fmt::format("insufficient funds: active balance has {}, required {}",
                            balance.String(), amount->String()));
  }
  return Ok();
}

Status validateAccountCreate(const state::Reader& st, const AccountCreateCheck& op) {
  std::string_view creator = op.creator, new_account_name = op.new_account_name;
  Result<std::optional<state::AccountData>> account = findAccount(st, creator);
  if (!account) return Fail(account.error());
  if (!*account) return Fail(fmt::format("creator account {} does not exist", creator));
  Result<std::optional<state::AccountData>> existing = findAccount(st, new_account_name);
  if (!existing) return Fail(existing.error());
  if (*existing) return Fail(fmt::format("account {} already exists", new_account_name));
  Result<Amount> fee = readAmount(op.fee);
  if (!fee || fee->symbol != AssetSymbol::kHive || fee->units <= 0) return Ok();
  if (fee->units > (*account)->balance.value().units) {
    return Fail(
        fmt::format("insufficient funds for account creation fee: creator has {}, fee is {}",
                    (*account)->balance.Text(), fee->String()));
  }
  return Ok();
}

Status mutateTransfer(state::Writer& st, const TransferRecord& op, MutationLog& log) {
  std::string_view from = op.from, to = op.to, text = op.amount.String();
  std::optional<Amount> amount = movableAmount(op.amount);
  if (!amount) return Ok();

  // The recipient is read after the sender is saved, so a transfer to oneself
  // nets out.
  Result<state::AccountData> sender = accountOrNew(st, from);
  if (!sender) return Fail(sender.error());
  if (Status s =
          AddTo(*LiquidBalance(*sender, amount->symbol), Amount{-amount->units, amount->symbol});
      !s) {
    return s;
  }
  if (Status s = st.SaveAccount(std::move(*sender)); !s) return s;
  Result<state::AccountData> recipient = accountOrNew(st, to);
  if (!recipient) return Fail(recipient.error());
  if (Status s = AddTo(*LiquidBalance(*recipient, amount->symbol), *amount); !s) return s;
  if (Status s = st.SaveAccount(std::move(*recipient)); !s) return s;

  // Joined by hand rather than formatted: every transfer makes this line,
  // on the store's one thread that runs updates.
  std::string line;
  line.reserve(40 + from.size() + to.size() + text.size());
  line.append("State Mutated (Transfer): ").append(from).append(" -> ").append(to).append(" (");
  line.append(text).push_back(')');
  log.push_back(std::move(line));
  return Ok();
}

Status mutateTransferToSavings(state::Writer& st, const TransferRecord& op, MutationLog& log) {
  std::optional<Amount> amount = movableAmount(op.amount);
  if (!amount) return Ok();

  Result<std::optional<state::AccountData>> sender = findAccount(st, op.from);
  if (!sender) return Fail(sender.error());
  if (*sender) {
    if (Status s =
            AddTo(*LiquidBalance(**sender, amount->symbol), Amount{-amount->units, amount->symbol});
        !s) {
      return s;
    }
    if (Status s = st.SaveAccount(**sender); !s) return s;
  }

  Result<state::AccountData> recipient = accountOrNew(st, op.to);
  if (!recipient) return Fail(recipient.error());
  // Savings never set are written as zero from the first transfer on.
  if (recipient->savings_balance.empty()) recipient->savings_balance = Amount::Hive(0);
  if (recipient->savings_hbd_balance.empty()) recipient->savings_hbd_balance = Amount::Hbd(0);
  if (Status s = AddSavings(st, *recipient, *amount); !s) return s;
  if (Status s = st.SaveAccount(*recipient); !s) return s;

  log.push_back(fmt::format("State Mutated (Transfer to Savings): {} -> {} ({})", op.from, op.to,
                            op.amount.String()));
  return Ok();
}

Status validateComment(const state::Reader& st, const CommentRecord& op) {
  if (op.parent_author.empty()) return Ok();
  Result<state::PostData> parent = st.GetContent(op.parent_author, op.parent_permlink);
  if (parent) return Ok();
  if (!parent.error().IsNotFound()) {
    return Fail(parent.error().Wrap(
        fmt::format("failed to read post @{}/{}", op.parent_author, op.parent_permlink)));
  }
  return Fail(
      fmt::format("parent post @{}/{} does not exist", op.parent_author, op.parent_permlink));
}

Status mutateComment(state::Writer& st, const CommentRecord& op, MutationLog& log) {
  Result<std::string> now = HeadTimeText(st);
  if (!now) return Fail(now.error());
  state::PostData post = op;
  // An edit keeps what the post has beyond its text: its creation, options,
  // payout and category.
  Result<state::PostData> earlier = st.GetContent(op.author, op.permlink);
  if (!earlier && !earlier.error().IsNotFound()) return Fail(earlier.error());
  if (earlier) {
    state::PostData edited = std::move(*earlier);
    edited.title = post.title;
    edited.body = post.body;
    edited.json_metadata = post.json_metadata;
    edited.last_update = *now;
    post = std::move(edited);
  } else {
    // Real comment operations carry no category: a top-level post files
    // under its parent_permlink (its first tag), a reply under its root's
    // category, which its parent already holds.
    if (post.category.empty()) {
      if (post.parent_author.empty()) {
        post.category = post.parent_permlink;
      } else if (Result<state::PostData> parent =
                     st.GetContent(post.parent_author, post.parent_permlink)) {
        post.category = std::move(parent->category);
      }
    }
    post.created = *now;
    post.active_votes.emplace();
  }
  if (Status s = st.SaveContent(post); !s) return s;

  log.push_back(fmt::format("State Mutated (Comment): @{}/{}", post.author, post.permlink));
  return Ok();
}

Status mutateAccountCreate(state::Writer& st, const AccountCreateRecord& op, MutationLog& log) {
  std::string_view creator = op.creator, new_account_name = op.new_account_name,
                   memo_key = op.memo_key;
  const crypto::authority &owner = op.owner, &active = op.active, &posting = op.posting;
  Result<Amount> fee = readAmount(op.fee);
  if (!fee) return Ok();
  if (fee->symbol == AssetSymbol::kHive && fee->units > 0) {
    Result<std::optional<state::AccountData>> payer = findAccount(st, creator);
    if (!payer) return Fail(payer.error());
    if (*payer) {
      // The fee is taken as far as the balance goes; never below zero.
      Result<Amount> left = Subtract((*payer)->balance.value(), *fee);
      (*payer)->balance = left && left->units > 0 ? *left : Amount::Hive(0);
      if (Status s = st.SaveAccount(**payer); !s) return s;
    }
  }
  // An existing record is replaced, but one that cannot be read is kept.
  if (Result<std::optional<state::AccountData>> existing = findAccount(st, new_account_name);
      !existing) {
    return Fail(existing.error());
  }

  state::AccountData account = newAccountRecord(new_account_name);
  account.memo_key = std::string(memo_key);
  if (fee->symbol == AssetSymbol::kHive && fee->units > 0) {
    // The fee's worth in VESTS is the new account's first resource credits,
    // as the chain's max_rc_creation_adjustment.
    Result<state::DynamicProperties> props = st.GetDynamicProperties();
    if (!props) return Fail(props.error());
    if (Result<Amount> vests = HiveToVests(*fee, *props)) account.rc_adjustment = vests->units;
  }
  account.json_metadata = op.json_metadata;
  account.recovery_account = std::string(creator);
  for (auto [role, body] : {std::pair{state::AuthorityRole::kOwner, &owner},
                            std::pair{state::AuthorityRole::kActive, &active},
                            std::pair{state::AuthorityRole::kPosting, &posting}}) {
    if (std::optional<state::Authority> auth = storedAuthority(*body)) {
      state::SetRoleAuthority(account, role, std::move(*auth));
    } else if (!memo_key.empty()) {
      state::Authority memo_only;
      memo_only.key_auths.push_back(state::AuthorityEntry{std::string(memo_key), 1});
      state::SetRoleAuthority(account, role, std::move(memo_only));
    }
  }
  if (Status s = st.SaveAccount(account); !s) return s;
  for (const std::string& key : state::HeldKeys(account)) {
    if (Status s = st.RegisterKey(key, new_account_name); !s) return s;
  }

  log.push_back(
      fmt::format("State Mutated (Account Create): @{} created by @{}", new_account_name, creator));
  return Ok();
}

}  // namespace quillfin::chain
