#include "chain/signers.h"

#include <fmt/format.h>

#include <algorithm>

#include "crypto/hash.h"
#include "crypto/signature.h"

namespace quillfin::chain {
namespace {

using crypto::AuthorityLevel;

// The role whose authority an account entry is checked in: posting checks
// follow posting authorities, active and owner checks active ones.
AuthorityLevel nestedLevel(AuthorityLevel level) {
  return level == AuthorityLevel::kPosting ? AuthorityLevel::kPosting : AuthorityLevel::kActive;
}

void addOnce(std::vector<std::string>& keys, const std::string& key) {
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

}  // namespace

std::vector<crypto::RequiredAuthority> RequiredAuthoritiesOf(const crypto::Transaction& tx) {
  std::vector<crypto::RequiredAuthority> out;
  if (!tx.operations) return out;
  for (const json::Value& raw : *tx.operations) {
    Result<crypto::ParsedOperation> op = crypto::ParseOperation(raw);
    if (!op) continue;
    std::vector<crypto::RequiredAuthority> more = crypto::RequiredAuthorities(*op);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

std::vector<crypto::RequiredAuthority> InCheckOrder(
    const std::vector<crypto::RequiredAuthority>& required) {
  std::vector<crypto::RequiredAuthority> out;
  out.reserve(required.size());
  for (AuthorityLevel level :
       {AuthorityLevel::kPosting, AuthorityLevel::kActive, AuthorityLevel::kOwner}) {
    for (const crypto::RequiredAuthority& r : required) {
      if (r.level == level && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    }
  }
  return out;
}

AuthorityCheck::AuthorityCheck(const state::Reader& st) : st_(st) {}

void AuthorityCheck::SignWith(std::vector<std::string> keys) {
  keys_ = std::move(keys);
  for (auto& approved : approved_) approved.clear();
  lookups_ = 0;
  used_.clear();
}

const state::Authority* AuthorityCheck::authorityOf(std::string_view account,
                                                    AuthorityLevel level) {
  auto found = accounts_.find(account);
  if (found == accounts_.end()) {
    std::optional<roles> read;
    if (Result<state::AccountData> a = st_.GetAccount(account)) {
      // The record is read for its authorities alone: they are moved out.
      auto take = [&a](std::optional<state::Authority>& stored, state::AuthorityRole role) {
        return stored ? std::move(*stored) : state::RoleAuthority(*a, role);
      };
      read = roles{take(a->owner, state::AuthorityRole::kOwner),
                   take(a->active, state::AuthorityRole::kActive),
                   take(a->posting, state::AuthorityRole::kPosting)};
    }
    found = accounts_.emplace(std::string(account), std::move(read)).first;
  }
  if (!found->second) return nullptr;
  switch (level) {
    case AuthorityLevel::kOwner:
      return &found->second->owner;
    case AuthorityLevel::kActive:
      return &found->second->active;
    case AuthorityLevel::kPosting:
      break;
  }
  return &found->second->posting;
}

bool AuthorityCheck::check(const state::Authority& auth, AuthorityLevel nested, int depth,
                           std::vector<std::string>& used) {
  const uint64_t threshold = auth.weight_threshold;
  if (threshold == 0) return true;
  uint64_t total = 0;
  size_t seen = 0;
  for (const state::AuthorityEntry& key : auth.key_auths) {
    if (seen++ == kMaxAuthorityMembership) return false;
    if (std::find(keys_.begin(), keys_.end(), key.name) == keys_.end()) continue;
    addOnce(used, key.name);
    total += key.weight;
    if (total >= threshold) return true;
  }
  approvals& approved = approved_[nested == AuthorityLevel::kPosting ? 0 : 1];
  for (const state::AuthorityEntry& account : auth.account_auths) {
    if (seen++ == kMaxAuthorityMembership) return false;
    auto found = approved.find(account.name);
    if (found == approved.end()) {
      if (depth == kMaxSigCheckDepth || lookups_ == kMaxSigCheckAccounts) continue;
      ++lookups_;
      const state::Authority* inner = authorityOf(account.name, nested);
      std::vector<std::string> inner_used;
      if (inner == nullptr || !check(*inner, nested, depth + 1, inner_used)) continue;
      found = approved.emplace(account.name, std::move(inner_used)).first;
    }
    // The keys that made it approve count here too.
    for (const std::string& key : found->second) addOnce(used, key);
    total += account.weight;
    if (total >= threshold) return true;
  }
  return false;
}

namespace {

state::Authority asStored(const crypto::GivenAuthority& given) {
  state::Authority auth;
  auth.weight_threshold = given.weight_threshold;
  for (const auto& [name, weight] : given.key_auths) auth.key_auths.push_back({name, weight});
  for (const auto& [name, weight] : given.account_auths) {
    auth.account_auths.push_back({name, weight});
  }
  return auth;
}

}  // namespace

const state::Authority* AuthorityCheck::required(const crypto::RequiredAuthority& r) {
  if (!r.given) return authorityOf(r.account, r.level);
  given_ = asStored(*r.given);
  return &given_;
}

bool AuthorityCheck::Satisfies(const crypto::RequiredAuthority& r) {
  const state::Authority* auth = required(r);
  if (auth == nullptr) return false;
  std::vector<std::string> used;
  if (!check(*auth, nestedLevel(r.level), 0, used)) return false;
  for (const std::string& key : used) addOnce(used_, key);
  return true;
}

void AuthorityCheck::collect(const state::Authority& auth, AuthorityLevel nested, int depth,
                             std::vector<std::string>& out, size_t& lookups) {
  size_t seen = 0;
  for (const state::AuthorityEntry& key : auth.key_auths) {
    if (seen++ == kMaxAuthorityMembership) return;
    addOnce(out, key.name);
  }
  for (const state::AuthorityEntry& account : auth.account_auths) {
    if (seen++ == kMaxAuthorityMembership) return;
    if (depth == kMaxSigCheckDepth || lookups == kMaxSigCheckAccounts) continue;
    ++lookups;
    if (const state::Authority* inner = authorityOf(account.name, nested)) {
      collect(*inner, nested, depth + 1, out, lookups);
    }
  }
}

std::vector<std::string> AuthorityCheck::PotentialKeys(const crypto::RequiredAuthority& r) {
  std::vector<std::string> out;
  const state::Authority* auth = required(r);
  if (auth == nullptr) return out;
  size_t lookups = 0;
  collect(*auth, nestedLevel(r.level), 0, out, lookups);
  return out;
}

std::string MissingAuthorityText(const crypto::RequiredAuthority& r) {
  if (r.given) return fmt::format("missing the authority an operation of {} gives", r.account);
  return fmt::format("missing {} authority of {}", crypto::AuthorityLevelName(r.level), r.account);
}

SignatureCoverage CoverAuthorities(const state::Reader& st, const crypto::Transaction& tx,
                                   const std::vector<crypto::RequiredAuthority>& required,
                                   const std::vector<std::string>& legacy_keys) {
  SignatureCoverage out;
  if (required.empty()) return out;
  AuthorityCheck check(st);
  const std::vector<crypto::RequiredAuthority> order = InCheckOrder(required);
  std::vector<std::string> potential;
  for (const crypto::RequiredAuthority& r : order) {
    for (const std::string& key : check.PotentialKeys(r)) addOnce(potential, key);
  }
  auto mayCount = [&potential](const std::string& key) {
    return std::find(potential.begin(), potential.end(), key) != potential.end();
  };

  std::vector<std::string> effective;
  std::optional<Result<std::vector<std::string>>> hf26;
  for (size_t i = 0; i < legacy_keys.size(); ++i) {
    if (mayCount(legacy_keys[i])) {
      effective.push_back(legacy_keys[i]);
      continue;
    }
    if (!hf26) hf26 = crypto::VerifySignatures(tx, crypto::kChainID, crypto::AssetForm::kHf26);
    if (*hf26 && (*hf26)->size() == legacy_keys.size() && mayCount((**hf26)[i])) {
      effective.push_back((**hf26)[i]);
    }
  }
  std::vector<std::string> sorted = effective;
  std::sort(sorted.begin(), sorted.end());
  out.duplicate = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();

  check.SignWith(std::move(effective));
  for (const crypto::RequiredAuthority& r : order) {
    if (!check.Satisfies(r)) {
      out.missing = MissingAuthorityText(r);
      break;
    }
  }
  return out;
}

}  // namespace quillfin::chain
