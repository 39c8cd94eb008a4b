// The chain's validation of the kinds that create, change and recover
// accounts.
#include <algorithm>
#include <utility>
#include <vector>

#include "chain/validation_kinds.h"
#include "chain/validation_rules.h"

namespace quillfin::chain {
namespace {

// The three authorities of a new account: their accounts named as the chain
// names accounts, and at most 40 entries each.
Status checkRoles(const crypto::authority& owner, const crypto::authority& active,
                  const crypto::authority& posting) {
  for (const crypto::authority* role : {&owner, &active, &posting}) {
    if (Status s = firstRefusal({checkAuthority(*role), checkAuthoritySize(*role)}); !s) return s;
  }
  return Ok();
}

// An authority's entries read, sorted by name (the order the chain keeps
// them in), and the sum of their weights.
struct readAuthority {
  uint32_t threshold = 0;
  std::vector<std::pair<std::string, uint16_t>> accounts;
  std::vector<std::pair<std::string, uint16_t>> keys;
  uint64_t total_weight = 0;

  explicit readAuthority(const crypto::authority& auth) : threshold(auth.weight_threshold) {
    auto fill = [&](const std::vector<json::Value>& entries, auto& out) {
      for (const json::Value& entry : entries) {
        if (Result<crypto::weightedAuth> read = crypto::readWeightedAuth(entry)) {
          out.emplace_back(std::move(read->name), read->weight);
          total_weight += read->weight;
        }
      }
      std::sort(out.begin(), out.end());
    };
    fill(auth.account_auths, accounts);
    fill(auth.key_auths, keys);
  }

  // No set of signatures reaches the threshold.
  bool impossible() const { return total_weight < threshold; }

  bool operator==(const readAuthority& other) const {
    return threshold == other.threshold && accounts == other.accounts && keys == other.keys;
  }
};

Status noExtensions(const crypto::FutureExtensions& extensions, std::string_view kind) {
  if (!extensions.empty()) {
    return Fail("There are no extensions for " + std::string(kind) + "_operation.");
  }
  return Ok();
}

// What account_create and account_create_with_delegation check alike, in the
// chain's order: the new name, the fee's symbol, the authorities, the
// metadata, then the fee's bounds.
template <class Body>
Status checkAccountCreation(const Body& op) {
  const Amount fee = amountOf(op.fee);
  return firstRefusal({checkAccountName(op.new_account_name), checkSymbol(fee, AssetSymbol::kHive),
                       checkRoles(op.owner, op.active, op.posting), checkMetadata(op.json_metadata),
                       checkCreationFee(fee)});
}

}  // namespace

Status validateAccountCreateBody(const crypto::AccountCreateBody& op) {
  return checkAccountCreation(op);
}

Status validateAccountCreateWithDelegationBody(const crypto::AccountCreateWithDelegationBody& op) {
  if (Status s = checkAccountCreation(op); !s) return s;
  const Amount delegation = amountOf(op.delegation);
  return firstRefusal({checkSymbol(delegation, AssetSymbol::kVests), checkNotNegative(delegation)});
}

Status validateAccountUpdateBody(const crypto::AccountUpdateBody& op) {
  return firstRefusal({checkAccountName(op.account), checkMetadata(op.json_metadata)});
}

Status validateAccountUpdate2Body(const crypto::AccountUpdate2Body& op) {
  return firstRefusal({checkAccountName(op.account), checkMetadata(op.json_metadata),
                       checkMetadata(op.posting_json_metadata)});
}

Status validateClaimAccountBody(const crypto::ClaimAccountBody& op) {
  return firstRefusal({checkAccountName(op.creator), checkCreationFee(amountOf(op.fee)),
                       noExtensions(op.extensions, "claim_account")});
}

Status validateCreateClaimedAccountBody(const crypto::CreateClaimedAccountBody& op) {
  return firstRefusal({checkAccountName(op.creator), checkAccountName(op.new_account_name),
                       checkRoles(op.owner, op.active, op.posting), checkMetadata(op.json_metadata),
                       noExtensions(op.extensions, "create_claimed_account")});
}

Status validateRequestAccountRecoveryBody(const crypto::RequestAccountRecoveryBody& op) {
  return firstRefusal({checkAccountName(op.recovery_account),
                       checkAccountName(op.account_to_recover),
                       checkAuthority(op.new_owner_authority)});
}

Status validateRecoverAccountBody(const crypto::RecoverAccountBody& op) {
  if (Status s = checkAccountName(op.account_to_recover); !s) return s;
  const readAuthority new_owner(op.new_owner_authority);
  const readAuthority recent_owner(op.recent_owner_authority);
  if (new_owner == recent_owner) {
    return Fail("Cannot set new owner authority to the recent owner authority");
  }
  if (new_owner.impossible()) return Fail("new owner authority cannot be impossible");
  if (recent_owner.impossible()) return Fail("recent owner authority cannot be impossible");
  if (new_owner.threshold == 0) return Fail("new owner authority cannot be trivial");
  return firstRefusal(
      {checkAuthority(op.new_owner_authority), checkAuthority(op.recent_owner_authority)});
}

Status validateChangeRecoveryAccountBody(const crypto::ChangeRecoveryAccountBody& op) {
  return firstRefusal(
      {checkAccountName(op.account_to_recover), checkAccountName(op.new_recovery_account)});
}

Status validateDeclineVotingRightsBody(const crypto::DeclineVotingRightsBody& op) {
  return checkAccountName(op.account);
}

Status validateResetAccountBody(const crypto::ResetAccountBody&) {
  return Fail("Placeholder for potential new operation");
}

Status validateSetResetAccountBody(const crypto::SetResetAccountBody&) {
  return Fail("Placeholder for potential new operation");
}

}  // namespace quillfin::chain
