// Validators and mutators of the modelled operation kinds.
#include "chain/mutators.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/text.h"
#include "base/timetext.h"

namespace quillfin::chain {
namespace {

constexpr std::string_view kHive = "HIVE";
constexpr std::string_view kHbd = "HBD";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading number of a balance text, 0 when it has none.
double balanceOf(std::string_view text) { return leadingNumber(text).value_or(0); }

// "<value with 3 decimals> <symbol>". std::to_chars rounds exactly as
// "{:.3f}" does (both from the double's exact value), without parsing a
// format on every balance change.
std::string formatAmount(double value, std::string_view symbol) {
  // Room for any double written in full (at most 309 digits, a sign and
  // ".000"), so the conversion cannot run out of it.
  char digits[400];
  char* end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3).ptr;
  std::string out(digits, end);
  out.push_back(' ');
  out.append(symbol);
  return out;
}

Error accountReadFailed(std::string_view name, const Error& cause) {
  return cause.Wrap(fmt::format("failed to read account {}", name));
}

// The record of an account that a transfer names before it exists.
state::AccountData newAccountRecord(std::string_view name) {
  return state::FreshAccount(name, "0.000 HIVE", "0.000 HBD", "0.000000 VESTS", NowTimeText());
}

// The stored account, or a fresh record when none is stored.
Result<state::AccountData> accountOrNew(const state::Reader& st, std::string_view name) {
  // Read straight into the answer (an account record is large to move).
  Result<state::AccountData> account = st.GetAccount(name);
  if (account) return account;
  if (account.error().IsNotFound()) return newAccountRecord(name);
  return Fail(accountReadFailed(name, account.error()));
}

// Adds `delta` to the liquid balance of `symbol`; other symbols change nothing.
void adjustLiquid(state::AccountData& a, std::string_view symbol, double delta) {
  if (symbol == kHive) {
    a.balance = formatAmount(balanceOf(a.balance) + delta, kHive);
  } else if (symbol == kHbd) {
    a.hbd_balance = formatAmount(balanceOf(a.hbd_balance) + delta, kHbd);
  }
}

// The first element of the first key entry when it is a string, else the memo key.
std::string roleKey(const OperationAuthority& auth, std::string_view memo_key) {
  if (!auth.key_auths.empty() && !auth.key_auths.front().empty() &&
      auth.key_auths.front().front().is_string()) {
    return auth.key_auths.front().front().as_string();
  }
  return std::string(memo_key);
}

}  // namespace

Result<std::optional<state::AccountData>> findAccount(const state::Reader& st,
                                                      std::string_view name) {
  Result<state::AccountData> account = st.GetAccount(name);
  if (account) return std::optional<state::AccountData>(std::move(*account));
  if (account.error().IsNotFound()) return std::optional<state::AccountData>();
  return Fail(accountReadFailed(name, account.error()));
}

std::optional<double> leadingNumber(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t int_digits = 0;
  while (i < n && isDigit(text[i])) ++i, ++int_digits;
  size_t frac_digits = 0;
  if (i < n && text[i] == '.') {
    size_t j = i + 1;
    while (j < n && isDigit(text[j])) ++j, ++frac_digits;
    if (int_digits > 0 || frac_digits > 0) i = j;
  }
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    size_t exp_digits = 0;
    while (j < n && isDigit(text[j])) ++j, ++exp_digits;
    if (exp_digits > 0) i = j;
  }
  // The prefix is plain decimal by now, so strtod reads exactly it (the
  // program never changes the "C" locale's decimal point).
  std::string prefix(text.substr(0, i));
  double value = std::strtod(prefix.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

Status validateTransfer(const state::Reader& st, const TransferRecord& op) {
  std::string_view from = op.from, to = op.to, amount = op.amount.String();
  Result<std::optional<state::AccountData>> sender = findAccount(st, from);
  if (!sender) return Fail(sender.error());
  if (!*sender) return Fail(fmt::format("sender account {} does not exist", from));
  Result<std::optional<state::AccountData>> recipient = findAccount(st, to);
  if (!recipient) return Fail(recipient.error());
  if (!*recipient) return Fail(fmt::format("recipient account {} does not exist", to));
  std::vector<std::string_view> fields = SplitFields(amount);
  if (fields.size() != 2) return Fail(fmt::format("invalid amount format: {}", amount));
  std::optional<double> value = leadingNumber(fields[0]);
  if (!value || *value <= 0) return Fail(fmt::format("invalid amount value: {}", fields[0]));
  std::string_view symbol = fields[1];
  if (symbol != kHive && symbol != kHbd) {
    return Fail(fmt::format("invalid asset symbol: {}", symbol));
  }
  double balance = balanceOf(symbol == kHive ? (*sender)->balance : (*sender)->hbd_balance);
  if (*value > balance) {
    return Fail(fmt::format("insufficient funds: active balance has {:.3f} {}, required {:.3f} {}",
                            balance, symbol, *value, symbol));
  }
  return Ok();
}

Status validateAccountCreate(const state::Reader& st, const AccountCreateCheck& op) {
  std::string_view creator = op.creator, new_account_name = op.new_account_name,
                   fee = op.fee.String();
  Result<std::optional<state::AccountData>> account = findAccount(st, creator);
  if (!account) return Fail(account.error());
  if (!*account) return Fail(fmt::format("creator account {} does not exist", creator));
  Result<std::optional<state::AccountData>> existing = findAccount(st, new_account_name);
  if (!existing) return Fail(existing.error());
  if (*existing) return Fail(fmt::format("account {} already exists", new_account_name));
  std::vector<std::string_view> fields = SplitFields(fee);
  if (fields.size() != 2 || fields[1] != kHive) return Ok();
  std::optional<double> value = leadingNumber(fields[0]);
  if (!value || *value <= 0) return Ok();
  if (*value > balanceOf((*account)->balance)) {
    return Fail(
        fmt::format("insufficient funds for account creation fee: creator has {}, fee is {}",
                    (*account)->balance, fee));
  }
  return Ok();
}

Status mutateTransfer(state::Writer& st, const TransferRecord& op, MutationLog& log) {
  std::string_view from = op.from, to = op.to, amount = op.amount.String();
  std::vector<std::string_view> fields = SplitFields(amount);
  if (fields.size() != 2) return Ok();
  double value = leadingNumber(fields[0]).value_or(0);
  std::string_view symbol = fields[1];

  // The recipient is read after the sender is saved, so a transfer to oneself
  // nets out.
  Result<state::AccountData> sender = accountOrNew(st, from);
  if (!sender) return Fail(sender.error());
  adjustLiquid(*sender, symbol, -value);
  if (Status s = st.SaveAccount(std::move(*sender)); !s) return s;
  Result<state::AccountData> recipient = accountOrNew(st, to);
  if (!recipient) return Fail(recipient.error());
  adjustLiquid(*recipient, symbol, value);
  if (Status s = st.SaveAccount(std::move(*recipient)); !s) return s;

  // Joined by hand rather than formatted: every transfer makes this line,
  // on the store's one thread that runs updates.
  std::string line;
  line.reserve(40 + from.size() + to.size() + amount.size());
  line.append("State Mutated (Transfer): ").append(from).append(" -> ").append(to).append(" (");
  line.append(amount).push_back(')');
  log.push_back(std::move(line));
  return Ok();
}

Status mutateTransferToSavings(state::Writer& st, const TransferRecord& op, MutationLog& log) {
  std::string_view from = op.from, to = op.to, amount = op.amount.String();
  std::vector<std::string_view> fields = SplitFields(amount);
  if (fields.size() != 2) return Ok();
  double value = leadingNumber(fields[0]).value_or(0);
  std::string_view symbol = fields[1];

  Result<std::optional<state::AccountData>> sender = findAccount(st, from);
  if (!sender) return Fail(sender.error());
  if (*sender) {
    adjustLiquid(**sender, symbol, -value);
    if (Status s = st.SaveAccount(**sender); !s) return s;
  }

  Result<state::AccountData> recipient = accountOrNew(st, to);
  if (!recipient) return Fail(recipient.error());
  if (recipient->savings_balance.empty()) recipient->savings_balance = "0.000 HIVE";
  if (recipient->savings_hbd_balance.empty()) recipient->savings_hbd_balance = "0.000 HBD";
  if (symbol == kHive) {
    recipient->savings_balance = formatAmount(value + balanceOf(recipient->savings_balance), kHive);
  } else if (symbol == kHbd) {
    recipient->savings_hbd_balance =
        formatAmount(value + balanceOf(recipient->savings_hbd_balance), kHbd);
  }
  if (Status s = st.SaveAccount(*recipient); !s) return s;

  log.push_back(
      fmt::format("State Mutated (Transfer to Savings): {} -> {} ({})", from, to, amount));
  return Ok();
}

Status mutateComment(state::Writer& st, const CommentRecord& op, MutationLog& log) {
  state::PostData post = op;
  // Real comment operations carry no category: a top-level post files under
  // its parent_permlink (its first tag), a reply under its root's category,
  // which its parent already holds.
  if (post.category.empty()) {
    if (post.parent_author.empty()) {
      post.category = post.parent_permlink;
    } else if (Result<state::PostData> parent =
                   st.GetContent(post.parent_author, post.parent_permlink)) {
      post.category = std::move(parent->category);
    }
  }
  post.created = NowTimeText();
  post.active_votes.emplace();
  if (Status s = st.SaveContent(post); !s) return s;

  log.push_back(fmt::format("State Mutated (Comment): @{}/{}", post.author, post.permlink));
  return Ok();
}

Status mutateAccountCreate(state::Writer& st, const AccountCreateRecord& op, MutationLog& log) {
  std::string_view creator = op.creator, new_account_name = op.new_account_name,
                   fee = op.fee.String(), memo_key = op.memo_key;
  const OperationAuthority &owner = op.owner, &active = op.active, &posting = op.posting;
  std::vector<std::string_view> fields = SplitFields(fee);
  if (fields.size() == 2 && fields[1] == kHive) {
    double value = leadingNumber(fields[0]).value_or(0);
    Result<std::optional<state::AccountData>> payer = findAccount(st, creator);
    if (!payer) return Fail(payer.error());
    if (*payer && value > 0) {
      (*payer)->balance = formatAmount(std::max(0.0, balanceOf((*payer)->balance) - value), kHive);
      if (Status s = st.SaveAccount(**payer); !s) return s;
    }
  }
  // An existing record is replaced, but one that cannot be read is kept.
  if (Result<std::optional<state::AccountData>> existing = findAccount(st, new_account_name);
      !existing) {
    return Fail(existing.error());
  }

  std::string active_key = roleKey(active, memo_key);
  std::string posting_key = roleKey(posting, memo_key);
  std::string owner_key = roleKey(owner, memo_key);

  state::AccountData account = newAccountRecord(new_account_name);
  account.active_key = active_key;
  account.posting_key = posting_key;
  account.owner_key = owner_key;
  account.memo_key = std::string(memo_key);
  if (Status s = st.SaveAccount(account); !s) return s;

  std::vector<std::string_view> keys;
  if (!active_key.empty()) keys.push_back(active_key);
  if (!posting_key.empty()) keys.push_back(posting_key);
  if (!owner_key.empty() && owner_key != active_key && owner_key != posting_key) {
    keys.push_back(owner_key);
  }
  if (!memo_key.empty() && memo_key != active_key && memo_key != posting_key &&
      memo_key != owner_key) {
    keys.push_back(memo_key);
  }
  for (std::string_view key : keys) {
    if (Status s = st.RegisterKey(key, new_account_name); !s) return s;
  }

  log.push_back(
      fmt::format("State Mutated (Account Create): @{} created by @{}", new_account_name, creator));
  return Ok();
}

}  // namespace quillfin::chain
