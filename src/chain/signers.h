// Who must sign a transaction and whether its signers do: the authorities
// its operations need (the operation table's rules, crypto/operations.h)
// checked against the keys the state holds for each account. Shared by the
// broadcast pipeline's strict mode and the signing queries
// (get_required_signatures, get_potential_signatures, verify_authority).
//
// An account's keys are its owner, active and posting keys as stored; a key
// of a higher level satisfies a lower one (owner for all three, active for
// active and posting). An account that does not exist, or cannot be read,
// has no keys, so nothing satisfies its authority.
//
// Thread safety: plain reentrant functions over the store view given.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/operations.h"
#include "crypto/transaction.h"
#include "state/state.h"

namespace quillfin::chain {

// The authorities the operations of `tx` need, in operation order; an
// operation whose shape cannot be read needs nothing.
std::vector<crypto::RequiredAuthority> RequiredAuthoritiesOf(const crypto::Transaction& tx);

// The stored keys of the accounts some authorities name, read once.
class AccountKeys {
 public:
  AccountKeys(const state::Reader& st, const std::vector<crypto::RequiredAuthority>& required);

  // True when `key` (a public-key text) satisfies `r`.
  bool Satisfies(std::string_view key, const crypto::RequiredAuthority& r) const;

  // Every stored key that satisfies `r`: for posting the posting, active and
  // owner keys; for active the active and owner keys; for owner the owner
  // key. Empty texts and repeats are left out.
  std::vector<std::string> KeysFor(const crypto::RequiredAuthority& r) const;

 private:
  struct roleKeys {
    std::string owner, active, posting;
  };
  std::map<std::string, roleKeys, std::less<>> accounts_;
};

// What the signatures of a transaction do for the authorities it needs.
struct SignatureCoverage {
  // The first authority that no signature satisfies, as "missing <level>
  // authority of <account>"; nullopt when all are satisfied.
  std::optional<std::string> missing;
  // Some signature satisfies none of the authorities.
  bool unneeded = false;
  // Two signatures count with the same key.
  bool duplicate = false;
};

// The signers of `tx` against `required`. Each signature counts with the key
// it recovers over the legacy digest (`legacy_keys`, one per signature); a
// signature whose legacy key satisfies nothing counts with the key it
// recovers over the hf26 digest instead (what wax signs). Accounts are read
// as `st` holds them (the chain checks authority before applying anything).
SignatureCoverage CoverAuthorities(const state::Reader& st, const crypto::Transaction& tx,
                                   const std::vector<crypto::RequiredAuthority>& required,
                                   const std::vector<std::string>& legacy_keys);

// "missing <level> authority of <account>".
std::string MissingAuthorityText(const crypto::RequiredAuthority& r);

}  // namespace quillfin::chain
