// Claimed accounts: claim_account pays for an account to be made later (or
// takes a subsidized one with a zero fee) and counts it on the creator;
// create_claimed_account spends one to make the account. Part of the
// effects table (chain/operation_effects.h), under the rules of
// chain/mutators.h.
//
// Thread safety: as safe as the store view given.
#pragma once

#include "base/result.h"
#include "chain/mutators.h"
#include "crypto/operation_bodies.h"
#include "state/state.h"

namespace quillfin::chain {

// The fee an account costs: the witnesses' median of 3.000 HIVE.
inline constexpr int64_t kAccountCreationFee = 3000;

// Refused: "Account <creator> doesn't exist"; a fee other than zero or the
// account fee: "Must pay the exact account creation fee (or zero if subsidy
// is to be used). paid: <fee> fee: 3.000 HIVE"; a fee beyond the balance:
// "Insufficient balance to create account.".
[[nodiscard]] Status validateClaimAccount(const state::Reader& st,
                                          const crypto::ClaimAccountBody& op);
// Takes the fee (burnt) and adds one to the creator's pending claimed
// accounts. A zero fee claims one of the chain's subsidized accounts, of
// which the mock never runs short. A missing creator changes nothing.
[[nodiscard]] Status mutateClaimAccount(state::Writer& st, const crypto::ClaimAccountBody& op,
                                        MutationLog& log);

// Refused: "<creator> has no claimed accounts to create";
// "Account <name> already exists.".
[[nodiscard]] Status validateCreateClaimedAccount(const state::Reader& st,
                                                  const AccountCreateRecord& op);
// Spends one of the creator's claimed accounts and makes the account as an
// account creation without a fee does (mutateAccountCreate: authorities,
// memo key, json_metadata) with the account fee's worth in VESTS as its
// first resource credits, leaving account_created {new_account_name,
// creator, initial_vesting_shares, initial_delegation} (no shares) in the
// transaction's block. A creator with none left makes nothing.
[[nodiscard]] Status mutateCreateClaimedAccount(state::Writer& st, const AccountCreateRecord& op,
                                                MutationLog& log);

}  // namespace quillfin::chain
