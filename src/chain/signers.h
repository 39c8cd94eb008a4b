// Who must sign a transaction and whether its signers do, as the chain
// evaluates authorities at hardfork 28: the authorities its operations need
// (the operation table's rules, crypto/operations.h) checked against the
// authorities the state holds for each account (state::RoleAuthority).
// Shared by the broadcast pipeline's strict mode and the signing queries
// (get_required_signatures, get_potential_signatures, verify_authority).
//
// An authority is satisfied when the weights of the keys that signed and of
// the accounts that approve sum to at least its threshold; threshold 0 is
// satisfied by anyone. An account approves when its own authority is
// satisfied in turn: its posting authority in a posting check, its active
// authority in an active or owner check, nested at most kMaxSigCheckDepth
// levels below the authority checked. Each requirement needs exactly its own
// role: an owner key no longer stands in for active, nor an active key for
// posting. An account that does not exist, or cannot be read, has no
// authority, so nothing satisfies it.
//
// Thread safety: an AuthorityCheck belongs to one thread and reads the store
// view it was given; the free functions are reentrant.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/operations.h"
#include "crypto/transaction.h"
#include "state/state.h"

namespace quillfin::chain {

// How many levels of account entries a check follows below the authority it
// checks: that authority's accounts (depth 1) and theirs (depth 2); account
// entries of an authority at depth 2 are passed over.
inline constexpr int kMaxSigCheckDepth = 2;
// How many accounts' authorities one check reads for account entries at most;
// entries beyond approve nothing.
inline constexpr size_t kMaxSigCheckAccounts = 125;
// How many entries of one authority (keys first, then accounts) a check
// looks at.
inline constexpr size_t kMaxAuthorityMembership = 40;

// The authorities the operations of `tx` need, in operation order; an
// operation whose shape cannot be read needs nothing.
std::vector<crypto::RequiredAuthority> RequiredAuthoritiesOf(const crypto::Transaction& tx);

// `required` in the order the chain checks it: posting requirements first,
// then active, then owner, each in operation order, each requirement once.
std::vector<crypto::RequiredAuthority> InCheckOrder(
    const std::vector<crypto::RequiredAuthority>& required);

// One check of signing keys against authorities; the accounts it reads are
// read once each, and an account found to approve counts at once for later
// entries of the same role.
class AuthorityCheck {
 public:
  explicit AuthorityCheck(const state::Reader& st);

  // Checks from now on with `keys` (public-key texts) as the keys that
  // signed, approvals and used keys forgotten.
  void SignWith(std::vector<std::string> keys);

  // True when the signing keys satisfy `r`.
  bool Satisfies(const crypto::RequiredAuthority& r);

  // The signing keys that counted toward the requirements satisfied so far,
  // each once, in the order they first counted. A check stops adding once a
  // threshold is reached, and keys of an account that did not approve do not
  // count.
  const std::vector<std::string>& UsedKeys() const { return used_; }

  // Every key that could count toward `r`: the keys of its authority and of
  // the accounts it names, followed as deep as a check follows them, each
  // once, in the order a check meets them.
  std::vector<std::string> PotentialKeys(const crypto::RequiredAuthority& r);

 private:
  struct roles {
    state::Authority owner, active, posting;
  };
  // The authority `r` names: the one it gives, or its account's.
  const state::Authority* required(const crypto::RequiredAuthority& r);
  // The authority of `account` for `level`; nullptr when it has none.
  const state::Authority* authorityOf(std::string_view account, crypto::AuthorityLevel level);
  bool check(const state::Authority& auth, crypto::AuthorityLevel nested, int depth,
             std::vector<std::string>& used);
  void collect(const state::Authority& auth, crypto::AuthorityLevel nested, int depth,
               std::vector<std::string>& out, size_t& lookups);

  const state::Reader& st_;
  std::map<std::string, std::optional<roles>, std::less<>> accounts_;
  // A transaction carries few signatures: a list searched in turn.
  std::vector<std::string> keys_;
  // Accounts found to approve, with the keys that made them, by the role
  // their authority was checked in (posting, active).
  using approvals = std::map<std::string, std::vector<std::string>, std::less<>>;
  std::array<approvals, 2> approved_;
  size_t lookups_ = 0;
  std::vector<std::string> used_;
  state::Authority given_;  // the given authority being checked
};

// What the signatures of a transaction do for the authorities it needs.
struct SignatureCoverage {
  // The first requirement (in check order) that the signatures do not
  // satisfy, as "missing <level> authority of <account>"; nullopt when all
  // are satisfied. Signatures that satisfy nothing are allowed.
  std::optional<std::string> missing;
  // Two signatures count with the same key.
  bool duplicate = false;
};

// The signers of `tx` against `required`. Each signature counts with the key
// it recovers over the legacy digest (`legacy_keys`, one per signature); a
// signature whose legacy key could count toward none of the requirements
// (AuthorityCheck::PotentialKeys) counts with the key it recovers over the
// hf26 digest instead (what wax signs). Accounts are read as `st` holds them
// (the chain checks authority before applying anything).
SignatureCoverage CoverAuthorities(const state::Reader& st, const crypto::Transaction& tx,
                                   const std::vector<crypto::RequiredAuthority>& required,
                                   const std::vector<std::string>& legacy_keys);

// "missing <level> authority of <account>"; for an authority the operation
// gives, "missing the authority an operation of <account> gives".
std::string MissingAuthorityText(const crypto::RequiredAuthority& r);

}  // namespace quillfin::chain
