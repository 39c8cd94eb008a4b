#include "chain/signers.h"

#include <fmt/format.h>

#include <algorithm>

#include "crypto/hash.h"
#include "crypto/signature.h"

namespace quillfin::chain {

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

AccountKeys::AccountKeys(const state::Reader& st,
                         const std::vector<crypto::RequiredAuthority>& required) {
  for (const crypto::RequiredAuthority& r : required) {
    if (accounts_.contains(r.account)) continue;
    roleKeys keys;
    if (Result<state::AccountData> a = st.GetAccount(r.account)) {
      keys = {a->owner_key, a->active_key, a->posting_key};
    }
    accounts_.emplace(r.account, std::move(keys));
  }
}

bool AccountKeys::Satisfies(std::string_view key, const crypto::RequiredAuthority& r) const {
  if (key.empty()) return false;
  auto found = accounts_.find(r.account);
  if (found == accounts_.end()) return false;
  const roleKeys& k = found->second;
  if (key == k.owner) return true;
  if (r.level == crypto::AuthorityLevel::kOwner) return false;
  if (key == k.active) return true;
  return r.level == crypto::AuthorityLevel::kPosting && key == k.posting;
}

std::vector<std::string> AccountKeys::KeysFor(const crypto::RequiredAuthority& r) const {
  std::vector<std::string> out;
  auto found = accounts_.find(r.account);
  if (found == accounts_.end()) return out;
  const roleKeys& k = found->second;
  auto add = [&](const std::string& key) {
    if (!key.empty() && std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
  };
  if (r.level == crypto::AuthorityLevel::kPosting) add(k.posting);
  if (r.level != crypto::AuthorityLevel::kOwner) add(k.active);
  add(k.owner);
  return out;
}

std::string MissingAuthorityText(const crypto::RequiredAuthority& r) {
  return fmt::format("missing {} authority of {}", crypto::AuthorityLevelName(r.level), r.account);
}

SignatureCoverage CoverAuthorities(const state::Reader& st, const crypto::Transaction& tx,
                                   const std::vector<crypto::RequiredAuthority>& required,
                                   const std::vector<std::string>& legacy_keys) {
  SignatureCoverage out;
  if (required.empty()) {
    out.unneeded = !legacy_keys.empty();
    return out;
  }
  const AccountKeys accounts(st, required);
  auto useful = [&](const std::string& key) {
    return std::any_of(required.begin(), required.end(), [&](const crypto::RequiredAuthority& r) {
      return accounts.Satisfies(key, r);
    });
  };
  auto firstMissing =
      [&](const std::vector<std::string>& keys) -> const crypto::RequiredAuthority* {
    for (const crypto::RequiredAuthority& r : required) {
      if (std::none_of(keys.begin(), keys.end(),
                       [&](const std::string& k) { return accounts.Satisfies(k, r); })) {
        return &r;
      }
    }
    return nullptr;
  };

  std::vector<std::string> effective;
  std::vector<size_t> unused;
  for (size_t i = 0; i < legacy_keys.size(); ++i) {
    if (useful(legacy_keys[i])) {
      effective.push_back(legacy_keys[i]);
    } else {
      unused.push_back(i);
    }
  }
  out.unneeded = !unused.empty();
  if (!unused.empty()) {
    Result<std::vector<std::string>> hf26 =
        crypto::VerifySignatures(tx, crypto::kChainID, crypto::AssetForm::kHf26);
    if (hf26 && hf26->size() == legacy_keys.size()) {
      out.unneeded = false;
      for (size_t i : unused) {
        if (useful((*hf26)[i])) {
          effective.push_back((*hf26)[i]);
        } else {
          out.unneeded = true;
        }
      }
    }
  }
  std::sort(effective.begin(), effective.end());
  out.duplicate = std::adjacent_find(effective.begin(), effective.end()) != effective.end();
  if (const crypto::RequiredAuthority* missing = firstMissing(effective)) {
    out.missing = MissingAuthorityText(*missing);
  }
  return out;
}

}  // namespace quillfin::chain
