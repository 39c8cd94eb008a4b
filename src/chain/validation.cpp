#include "chain/validation.h"

#include <fmt/format.h>

#include <tuple>
#include <type_traits>
#include <variant>

#include "chain/validation_kinds.h"
#include "chain/validation_rules.h"
#include "crypto/operation_bodies.h"
#include "crypto/operations.h"
#include "crypto/serialize.h"
#include "json/bind.h"

namespace quillfin::chain {
namespace {

// Calls `visit` on every member of type Part inside `x` (nested records,
// optionals, lists and static variants included), in member order; stops at
// the first failure.
template <class Part, class T, class Visit>
Status forEachPart(const T& x, const Visit& visit) {
  if constexpr (std::is_same_v<T, Part>) {
    return visit(x);
  } else if constexpr (json::detail::IsOptional<T>::value) {
    return x ? forEachPart<Part>(*x, visit) : Ok();
  } else if constexpr (json::detail::IsVector<T>::value) {
    for (const auto& element : x) {
      if (Status s = forEachPart<Part>(element, visit); !s) return s;
    }
    return Ok();
  } else if constexpr (crypto::wire::IsStaticVariant<T>::value) {
    return std::visit(
        [&](const auto& alternative) { return forEachPart<Part>(alternative, visit); }, x.value);
  } else if constexpr (json::JsonRecord<T>) {
    Status first = Ok();
    std::apply(
        [&](const auto&... field) {
          ((first = first ? forEachPart<Part>(x.*(field.member), visit) : first), ...);
        },
        T::JsonFields());
    return first;
  } else {
    return Ok();
  }
}

Status readEntries(const crypto::authority& auth) {
  for (const auto* entries : {&auth.account_auths, &auth.key_auths}) {
    for (const json::Value& entry : *entries) {
      if (Result<crypto::weightedAuth> read = crypto::readWeightedAuth(entry); !read) {
        return Fail(read.error());
      }
    }
  }
  return Ok();
}

Status readsAsAmount(const crypto::Asset& asset) {
  Result<Amount> amount = readAmount(asset);
  if (!amount) return Fail(amount.error());
  return Ok();
}

// A kind's body read into its record, checked to have readable authority
// entries and amounts, then validated by the kind's own checks.
template <class Body, Status (*Validate)(const Body&)>
Status Check(std::string_view name, const json::Value& body) {
  Body record;
  Status read = json::ReadInto(body, record);
  if (read) read = forEachPart<crypto::authority>(record, readEntries);
  if (!read) return Fail(read.error().Wrap(std::string(name) + " operation does not read"));
  if (Status amounts = forEachPart<crypto::Asset>(record, readsAsAmount); !amounts) {
    return amounts;
  }
  return Validate(record);
}

// Kinds whose body has nothing the chain validates before refusing them.
template <class Body>
Status noChecks(const Body&) {
  return Ok();
}

// pow: the body is not modelled (the kind is serialized without it).
Status unread(std::string_view, const json::Value&) { return Ok(); }

struct kindValidation {
  std::string_view name;
  Status (*validate)(std::string_view name, const json::Value& body);
};

template <class Body, Status (*Validate)(const Body&)>
constexpr kindValidation Row(std::string_view name) {
  return {name, &Check<Body, Validate>};
}

using namespace crypto;  // the body records

// One row per kind of the operation table, in its order, but for
// report_over_production: the table keeps it for the clients that still
// write it, but the chain has replaced it (its id is witness_block_approve's
// since hardfork 26) and knows no kind of that name.
// clang-format off
constexpr kindValidation kKindValidations[] = {
  Row<VoteBody, validateVoteBody>("vote"),
  Row<CommentBody, validateCommentBody>("comment"),
  Row<TransferBody, validateTransferBody>("transfer"),
  Row<TransferToVestingBody, validateTransferToVestingBody>("transfer_to_vesting"),
  Row<WithdrawVestingBody, validateWithdrawVestingBody>("withdraw_vesting"),
  Row<LimitOrderCreateBody, validateLimitOrderCreateBody>("limit_order_create"),
  Row<LimitOrderCancelBody, validateLimitOrderCancelBody>("limit_order_cancel"),
  Row<FeedPublishBody, validateFeedPublishBody>("feed_publish"),
  Row<ConvertBody, validateConvertBody>("convert"),
  Row<AccountCreateBody, validateAccountCreateBody>("account_create"),
  Row<AccountUpdateBody, validateAccountUpdateBody>("account_update"),
  Row<WitnessUpdateBody, validateWitnessUpdateBody>("witness_update"),
  Row<AccountWitnessVoteBody, validateAccountWitnessVoteBody>("account_witness_vote"),
  Row<AccountWitnessProxyBody, validateAccountWitnessProxyBody>("account_witness_proxy"),
  {"pow", &unread},
  Row<CustomBody, validateCustomBody>("custom"),
  Row<DeleteCommentBody, validateDeleteCommentBody>("delete_comment"),
  Row<CustomJsonBody, validateCustomJsonBody>("custom_json"),
  Row<CommentOptionsBody, validateCommentOptionsBody>("comment_options"),
  Row<SetWithdrawVestingRouteBody, validateSetWithdrawVestingRouteBody>(
      "set_withdraw_vesting_route"),
  Row<LimitOrderCreate2Body, validateLimitOrderCreate2Body>("limit_order_create2"),
  Row<ClaimAccountBody, validateClaimAccountBody>("claim_account"),
  Row<CreateClaimedAccountBody, validateCreateClaimedAccountBody>("create_claimed_account"),
  Row<RequestAccountRecoveryBody, validateRequestAccountRecoveryBody>(
      "request_account_recovery"),
  Row<RecoverAccountBody, validateRecoverAccountBody>("recover_account"),
  Row<ChangeRecoveryAccountBody, validateChangeRecoveryAccountBody>("change_recovery_account"),
  Row<EscrowTransferBody, validateEscrowTransferBody>("escrow_transfer"),
  Row<EscrowDisputeBody, validateEscrowDisputeBody>("escrow_dispute"),
  Row<EscrowReleaseBody, validateEscrowReleaseBody>("escrow_release"),
  Row<Pow2Body, noChecks<Pow2Body>>("pow2"),
  Row<EscrowApproveBody, validateEscrowApproveBody>("escrow_approve"),
  Row<TransferToSavingsBody, validateTransferToSavingsBody>("transfer_to_savings"),
  Row<TransferFromSavingsBody, validateTransferFromSavingsBody>("transfer_from_savings"),
  Row<CancelTransferFromSavingsBody, validateCancelTransferFromSavingsBody>(
      "cancel_transfer_from_savings"),
  Row<CustomBinaryBody, validateCustomBinaryBody>("custom_binary"),
  Row<DeclineVotingRightsBody, validateDeclineVotingRightsBody>("decline_voting_rights"),
  Row<ResetAccountBody, validateResetAccountBody>("reset_account"),
  Row<SetResetAccountBody, validateSetResetAccountBody>("set_reset_account"),
  Row<ClaimRewardBalanceBody, validateClaimRewardBalanceBody>("claim_reward_balance"),
  Row<DelegateVestingSharesBody, validateDelegateVestingSharesBody>("delegate_vesting_shares"),
  Row<AccountCreateWithDelegationBody, validateAccountCreateWithDelegationBody>(
      "account_create_with_delegation"),
  Row<WitnessSetPropertiesBody, validateWitnessSetPropertiesBody>("witness_set_properties"),
  Row<AccountUpdate2Body, validateAccountUpdate2Body>("account_update2"),
  Row<CreateProposalBody, validateCreateProposalBody>("create_proposal"),
  Row<UpdateProposalVotesBody, validateUpdateProposalVotesBody>("update_proposal_votes"),
  Row<RemoveProposalBody, validateRemoveProposalBody>("remove_proposal"),
  Row<UpdateProposalBody, validateUpdateProposalBody>("update_proposal"),
  Row<CollateralizedConvertBody, validateCollateralizedConvertBody>("collateralized_convert"),
  Row<RecurrentTransferBody, validateRecurrentTransferBody>("recurrent_transfer"),
};
// clang-format on

const kindValidation* findKindValidation(std::string_view name) {
  for (const kindValidation& row : kKindValidations) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// A signature's bytes in the binary form: 65.
constexpr size_t kSignatureSize = 65;

size_t varintSize(uint64_t value) {
  size_t size = 1;
  while (value >= 0x80) value >>= 7, ++size;
  return size;
}

}  // namespace

size_t SignedTransactionSize(const crypto::Transaction& tx, const Result<crypto::Bytes>& bytes) {
  size_t size = 0;
  if (bytes) {
    size = bytes->size();
  } else {
    // ref_block_num, ref_block_prefix, expiration, the count, the extensions.
    const size_t ops = tx.operations ? tx.operations->size() : 0;
    size = 2 + 4 + 4 + varintSize(ops) + 1;
    for (size_t i = 0; i < ops; ++i) {
      Result<crypto::OperationRef> op = crypto::ReadOperation((*tx.operations)[i]);
      if (!op) continue;
      if (Result<crypto::Bytes> one = crypto::serializeOperation(op->name, *op->body)) {
        size += one->size();
      }
    }
  }
  const size_t signatures = tx.signatures ? tx.signatures->size() : 0;
  return size + varintSize(signatures) + signatures * kSignatureSize;
}

Status ValidateOperationBody(std::string_view name, const json::Value& body) {
  const kindValidation* row = findKindValidation(name);
  if (!row) return Fail(fmt::format("Invalid operation name: {}", name));
  return row->validate(name, body);
}

Status ValidateTransaction(const crypto::Transaction& tx, size_t size) {
  if (size > kTransactionSizeLimit) {
    return Fail(
        fmt::format("Transaction too large - size = {}, limit {}", size, kTransactionSizeLimit));
  }
  if (!tx.operations || tx.operations->empty()) {
    return Fail("A transaction must have at least one operation");
  }
  for (const json::Value& raw : *tx.operations) {
    Result<crypto::OperationRef> op = crypto::ReadOperation(raw);
    if (!op) return Fail(op.error());
    if (Status valid = ValidateOperationBody(op->name, *op->body); !valid) return valid;
  }
  return Ok();
}

std::optional<std::string_view> RetiredKindRefusal(std::string_view name) {
  if (name == "pow") return "pow is deprecated. Use pow2 instead";
  if (name == "pow2") return "mining is now disabled";
  if (name == "custom_binary") return "Operation disallowed.";
  if (name == "account_create_with_delegation") {
    return "Account creation with delegation is deprecated as of Hardfork 20";
  }
  return std::nullopt;
}

}  // namespace quillfin::chain
