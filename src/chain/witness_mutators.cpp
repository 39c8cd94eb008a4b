#include "chain/witness_mutators.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/amount.h"
#include "base/timetext.h"
#include "chain/governance_power.h"
#include "chain/recovery_mutators.h"
#include "chain/witness_properties.h"
#include "state/witnesses.h"

namespace quillfin::chain {
namespace {

// The stored witness, or nullopt; a read failure other than absence fails.
Result<std::optional<state::WitnessData>> findWitness(const state::Reader& st,
                                                      std::string_view owner) {
  Result<state::WitnessData> w = state::GetWitness(st, owner);
  if (w) return std::optional<state::WitnessData>(std::move(*w));
  if (w.error().IsNotFound()) return std::optional<state::WitnessData>();
  return Fail(w.error().Wrap(fmt::format("failed to read witness {}", owner)));
}

Status witnessExists(const state::Reader& st, std::string_view owner) {
  Result<std::optional<state::WitnessData>> w = findWitness(st, owner);
  if (!w) return Fail(w.error());
  if (!*w) return Fail(fmt::format("Witness {} doesn't exist", owner));
  return Ok();
}

// A feed as HBD per HIVE, in thousandths of each; nullopt for other symbols.
struct Feed {
  int64_t base = 0;
  int64_t quote = 0;
};
std::optional<Feed> hbdPerHive(const crypto::Price& rate) {
  Result<Amount> base = Amount::Parse(rate.base.text);
  Result<Amount> quote = Amount::Parse(rate.quote.text);
  if (!base || !quote || base->symbol != AssetSymbol::kHbd || quote->symbol != AssetSymbol::kHive) {
    return std::nullopt;
  }
  return Feed{base->units, quote->units};
}

}  // namespace

Status validateWitnessUpdate(const state::Reader& st, const crypto::WitnessUpdateBody& op) {
  return chainAccountExists(st, op.owner);
}

Status mutateWitnessUpdate(state::Writer& st, const crypto::WitnessUpdateBody& op,
                           MutationLog& log) {
  Result<std::optional<state::AccountData>> owner = findAccount(st, op.owner);
  if (!owner) return Fail(owner.error());
  if (!*owner) return Ok();
  Result<std::optional<state::WitnessData>> found = findWitness(st, op.owner);
  if (!found) return Fail(found.error());
  state::WitnessData w;
  const bool created = !*found;
  if (created) {
    Result<uint64_t> count = state::CountWitnesses(st);
    if (!count) return Fail(count.error());
    Result<std::string> now = HeadTimeText(st);
    if (!now) return Fail(now.error());
    w.id = *count;
    w.owner = op.owner;
    w.created = std::move(*now);
  } else {
    w = std::move(**found);
  }
  w.url = op.url;
  w.signing_key = op.block_signing_key.text;
  if (Result<Amount> fee = Amount::Parse(op.props.account_creation_fee.text);
      fee && fee->symbol == AssetSymbol::kHive) {
    w.account_creation_fee = fee->units;
  }
  w.maximum_block_size = op.props.maximum_block_size;
  w.hbd_interest_rate = op.props.hbd_interest_rate;
  if (Status s = state::SaveWitness(st, w); !s) return s;
  log.push_back(fmt::format("State Mutated (Witness {}): @{} signs with {}",
                            created ? "Created" : "Updated", w.owner, w.signing_key));
  return Ok();
}

Status validateAccountWitnessVote(const state::Reader& st,
                                  const crypto::AccountWitnessVoteBody& op) {
  Result<std::optional<state::AccountData>> account = findAccount(st, op.account);
  if (!account) return Fail(account.error());
  if (!*account) return Fail(fmt::format("Account {} doesn't exist", op.account));
  if (!(*account)->proxy.empty()) {
    return Fail("A proxy is currently set, please clear the proxy before voting for a witness.");
  }
  if (HasDeclinedVoting(**account)) {
    return Fail(fmt::format("Account '{}' has declined voting rights.", op.account));
  }
  if (Status s = witnessExists(st, op.witness); !s) return s;
  const std::vector<std::string> votes =
      (*account)->witness_votes.value_or(std::vector<std::string>{});
  const bool held = std::binary_search(votes.begin(), votes.end(), op.witness);
  if (!held) {
    if (!op.approve)
      return Fail("Vote doesn't exist, user must indicate a desire to approve witness.");
    if (votes.size() >= kMaxAccountWitnessVotes) {
      return Fail("Account has voted for too many witnesses.");
    }
  } else if (op.approve) {
    return Fail("Vote currently exists, user must indicate a desire to reject witness.");
  }
  return Ok();
}

Status mutateAccountWitnessVote(state::Writer& st, const crypto::AccountWitnessVoteBody& op,
                                MutationLog& log) {
  Result<std::optional<state::AccountData>> found = findAccount(st, op.account);
  if (!found) return Fail(found.error());
  if (!*found) return Ok();
  state::AccountData& a = **found;
  std::vector<std::string> votes = a.witness_votes.value_or(std::vector<std::string>{});
  auto at = std::lower_bound(votes.begin(), votes.end(), op.witness);
  const bool held = at != votes.end() && *at == op.witness;
  if (op.approve && !held) votes.insert(at, op.witness);
  if (!op.approve && held) votes.erase(at);
  a.witness_votes = std::move(votes);
  if (Status s = st.SaveAccount(a); !s) return s;
  Status recorded = op.approve ? state::SaveWitnessVote(st, {op.account, op.witness})
                               : state::DeleteWitnessVote(st, op.account, op.witness);
  if (!recorded) return recorded;
  log.push_back(fmt::format("State Mutated (Witness Vote): {} {} {}", op.account,
                            op.approve ? "approves" : "unapproves", op.witness));
  return Ok();
}

Status ClearProxy(state::Writer& st, state::AccountData& account) {
  if (account.proxy.empty()) return Ok();
  if (Status s = state::DeleteProxyEntry(st, account.proxy, account.name); !s) return s;
  account.proxy.clear();
  return Ok();
}

Status validateAccountWitnessProxy(const state::Reader& st,
                                   const crypto::AccountWitnessProxyBody& op) {
  Result<std::optional<state::AccountData>> account = findAccount(st, op.account);
  if (!account) return Fail(account.error());
  if (!*account) return Fail(fmt::format("Account {} doesn't exist", op.account));
  if (HasDeclinedVoting(**account)) {
    return Fail(fmt::format("Account '{}' cannot proxy votes.", op.account));
  }
  if ((*account)->proxy == op.proxy) return Fail("Proxy must change.");
  if (op.proxy.empty()) return Ok();
  Result<std::optional<state::AccountData>> proxy = findAccount(st, op.proxy);
  if (!proxy) return Fail(proxy.error());
  if (!*proxy) return Fail(fmt::format("Account {} doesn't exist", op.proxy));
  // The chain from the new proxy on: no account twice, four at most.
  std::vector<std::string> chain{op.account, op.proxy};
  std::string next = (*proxy)->proxy;
  while (!next.empty()) {
    if (std::find(chain.begin(), chain.end(), next) != chain.end()) {
      return Fail("This proxy would create a proxy loop.");
    }
    chain.push_back(next);
    if (chain.size() > kMaxProxyDepth) return Fail("Proxy chain is too long.");
    Result<std::optional<state::AccountData>> hop = findAccount(st, next);
    if (!hop) return Fail(hop.error());
    next = *hop ? (*hop)->proxy : std::string();
  }
  return Ok();
}

Status mutateAccountWitnessProxy(state::Writer& st, const crypto::AccountWitnessProxyBody& op,
                                 MutationLog& log) {
  Result<std::optional<state::AccountData>> found = findAccount(st, op.account);
  if (!found) return Fail(found.error());
  if (!*found) return Ok();
  state::AccountData& a = **found;
  if (Status s = ClearProxy(st, a); !s) return s;
  for (const std::string& witness : a.witness_votes.value_or(std::vector<std::string>{})) {
    if (Status s = state::DeleteWitnessVote(st, op.account, witness); !s) return s;
  }
  a.witness_votes.reset();
  if (!op.proxy.empty()) {
    a.proxy = op.proxy;
    if (Status s = state::SaveProxyEntry(st, op.proxy, op.account); !s) return s;
  }
  if (Status s = st.SaveAccount(a); !s) return s;
  log.push_back(op.proxy.empty()
                    ? fmt::format("State Mutated (Proxy Cleared): @{}", op.account)
                    : fmt::format("State Mutated (Proxy): @{} to @{}", op.account, op.proxy));
  return Ok();
}

namespace {

// Property `name` decoded by `decode`, nullopt when it is not given or does
// not read.
template <class Decode>
auto property(const crypto::PropertyMap& props, std::string_view name, Decode decode)
    -> decltype(decode(crypto::Bytes{})) {
  Result<std::optional<crypto::Bytes>> bytes = PropertyBytes(props, name);
  if (!bytes || !*bytes) return std::nullopt;
  return decode(**bytes);
}

// The first of the two names given.
template <class Decode>
auto eitherProperty(const crypto::PropertyMap& props, std::string_view name,
                    std::string_view old_name, Decode decode) -> decltype(decode(crypto::Bytes{})) {
  auto v = property(props, name, decode);
  return v ? v : property(props, old_name, decode);
}

}  // namespace

Status validateWitnessSetProperties(const state::Reader& st,
                                    const crypto::WitnessSetPropertiesBody& op) {
  Result<std::optional<state::WitnessData>> w = findWitness(st, op.owner);
  if (!w) return Fail(w.error());
  if (!*w) return Fail(fmt::format("Witness {} doesn't exist", op.owner));
  if (property(op.props, "key", DecodePublicKey) != std::optional((*w)->signing_key)) {
    return Fail("'key' does not match witness signing key.");
  }
  return Ok();
}

Status mutateWitnessSetProperties(state::Writer& st, const crypto::WitnessSetPropertiesBody& op,
                                  MutationLog& log) {
  Result<std::optional<state::WitnessData>> found = findWitness(st, op.owner);
  if (!found) return Fail(found.error());
  if (!*found) return Ok();
  state::WitnessData& w = **found;
  const crypto::PropertyMap& p = op.props;
  if (auto fee = property(p, "account_creation_fee", DecodeAsset);
      fee && fee->symbol == AssetSymbol::kHive) {
    w.account_creation_fee = fee->units;
  }
  if (auto size = property(p, "maximum_block_size", DecodeUnsigned(4))) {
    w.maximum_block_size = static_cast<uint32_t>(*size);
  }
  if (auto rate = eitherProperty(p, "hbd_interest_rate", "sbd_interest_rate", DecodeUnsigned(2))) {
    w.hbd_interest_rate = static_cast<uint16_t>(*rate);
  }
  if (auto budget = property(p, "account_subsidy_budget", DecodeUnsigned(4))) {
    w.account_subsidy_budget = static_cast<int32_t>(static_cast<uint32_t>(*budget));
  }
  if (auto decay = property(p, "account_subsidy_decay", DecodeUnsigned(4))) {
    w.account_subsidy_decay = static_cast<uint32_t>(*decay);
  }
  if (auto key = property(p, "new_signing_key", DecodePublicKey)) w.signing_key = *key;
  if (auto url = property(p, "url", DecodeString)) w.url = *url;
  if (auto rate = eitherProperty(p, "hbd_exchange_rate", "sbd_exchange_rate", DecodePrice);
      rate && rate->first.symbol == AssetSymbol::kHbd &&
      rate->second.symbol == AssetSymbol::kHive) {
    Result<std::string> now = HeadTimeText(st);
    if (!now) return Fail(now.error());
    w.feed_base = rate->first.units;
    w.feed_quote = rate->second.units;
    w.last_hbd_exchange_update = std::move(*now);
  }
  if (Status s = state::SaveWitness(st, w); !s) return s;
  log.push_back(fmt::format("State Mutated (Witness Properties): @{}", w.owner));
  return Ok();
}

Status validateFeedPublish(const state::Reader& st, const crypto::FeedPublishBody& op) {
  if (Status s = witnessExists(st, op.publisher); !s) return s;
  if (!hbdPerHive(op.exchange_rate)) {
    return Fail(fmt::format("Price feed must be a HBD/HIVE price: base {}, quote {}",
                            op.exchange_rate.base.text, op.exchange_rate.quote.text));
  }
  return Ok();
}

Status mutateFeedPublish(state::Writer& st, const crypto::FeedPublishBody& op, MutationLog& log) {
  std::optional<Feed> feed = hbdPerHive(op.exchange_rate);
  if (!feed) return Ok();
  Result<std::optional<state::WitnessData>> found = findWitness(st, op.publisher);
  if (!found) return Fail(found.error());
  if (!*found) return Ok();
  state::WitnessData& w = **found;
  Result<std::string> now = HeadTimeText(st);
  if (!now) return Fail(now.error());
  w.feed_base = feed->base;
  w.feed_quote = feed->quote;
  w.last_hbd_exchange_update = std::move(*now);
  if (Status s = state::SaveWitness(st, w); !s) return s;
  log.push_back(fmt::format("State Mutated (Feed): @{} publishes {} per {}", w.owner,
                            op.exchange_rate.base.text, op.exchange_rate.quote.text));
  return Ok();
}

}  // namespace quillfin::chain
