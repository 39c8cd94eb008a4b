// What a transaction costs in resource credits (RC), and who pays.
//
// The chain prices five resources from pools that witnesses tune; this node
// keeps its shape with fixed prices instead:
//   cost = 1,000,000 RC per byte of the signed transaction (history bytes)
//        + for each operation its kind's price (state and execution):
//            comment                                        1,000,000,000
//            account_create(_with_delegation),
//            create_claimed_account (a new account)       5,000,000,000
//            claim_account                               100,000,000,000
//            transfer, transfer_to_vesting, the savings, escrow,
//            conversion, market and recurrent-transfer kinds  50,000,000
//            every other kind                                 10,000,000
// So a vote of about 130 bytes costs some 0.14 billion RC, a transfer 0.2
// billion and a post 1.3 billion (the chain's are of that order); a claimed
// account costs far less than the chain's some 10 trillion, so that a test
// account can claim a few. The payer is the account of the first authority
// the first operation needs (its first signer's account on the chain).
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/transaction.h"

namespace quillfin::chain {

// The RC cost of a transaction of `signed_size` bytes with `ops`.
int64_t TransactionRCCost(size_t signed_size, const std::vector<crypto::OperationRef>& ops);

// The account that pays a transaction's RC: the first account the first
// operation that needs any authority needs; nullopt when none does.
std::optional<std::string> RCPayer(const std::vector<crypto::OperationRef>& ops);

// The chain's refusal of a transaction its payer cannot pay for:
// "Account: <name> has <rc> RC, needs <cost> RC. Please wait to transact or
// power up HIVE."
std::string RCRefusal(const std::string& payer, int64_t has, int64_t cost);

}  // namespace quillfin::chain
