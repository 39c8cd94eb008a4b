#include "chain/operation_effects.h"

#include "chain/account_mutators.h"
#include "chain/claimed_accounts.h"
#include "chain/content_mutators.h"
#include "chain/conversion_mutators.h"
#include "chain/escrow_mutators.h"
#include "chain/market.h"
#include "chain/power_down.h"
#include "chain/proposal_mutators.h"
#include "chain/recovery_mutators.h"
#include "chain/recurrent_transfer_mutators.h"
#include "chain/savings_mutators.h"
#include "chain/validation.h"
#include "chain/vesting_mutators.h"
#include "chain/witness_mutators.h"
#include "json/bind.h"

namespace quillfin::chain {
namespace {

template <class Record, Status (*Validate)(const state::Reader&, const Record&)>
Status Check(const state::Reader& st, const json::Value& body) {
  Record record;
  if (!json::ReadsCleanly(body, record)) return Ok();
  return Validate(st, record);
}

template <class Record, Status (*Mutate)(state::Writer&, const Record&, MutationLog&)>
Status Apply(state::Writer& st, const json::Value& body, MutationLog& log) {
  Record record;
  if (!json::ReadsCleanly(body, record)) return Ok();
  return Mutate(st, record, log);
}

constexpr Status (*kNoCheck)(const state::Reader&, const json::Value&) = nullptr;

constexpr OperationEffects Row(std::string_view name,
                               Status (*validate)(const state::Reader&, const json::Value&),
                               Status (*apply)(state::Writer&, const json::Value&, MutationLog&)) {
  return {name, validate, apply};
}

// clang-format off
constexpr OperationEffects kOperationEffects[] = {
  Row("comment", Check<CommentRecord, validateComment>, Apply<CommentRecord, mutateComment>),
  Row("transfer",
      Check<TransferRecord, validateTransfer>, Apply<TransferRecord, mutateTransfer>),
  Row("account_create",
      Check<AccountCreateCheck, validateAccountCreate>,
      Apply<AccountCreateRecord, mutateAccountCreate>),
  Row("transfer_to_savings",
      Check<TransferRecord, validateTransfer>, Apply<TransferRecord, mutateTransferToSavings>),
  Row("vote", Check<crypto::VoteBody, validateVote>, Apply<crypto::VoteBody, mutateVote>),
  Row("comment_options",
      Check<crypto::CommentOptionsBody, validateCommentOptions>,
      Apply<crypto::CommentOptionsBody, mutateCommentOptions>),
  Row("delete_comment",
      Check<crypto::DeleteCommentBody, validateDeleteComment>,
      Apply<crypto::DeleteCommentBody, mutateDeleteComment>),
  Row("transfer_to_vesting",
      Check<crypto::TransferToVestingBody, validateTransferToVesting>,
      Apply<crypto::TransferToVestingBody, mutateTransferToVesting>),
  Row("withdraw_vesting",
      Check<crypto::WithdrawVestingBody, validateWithdrawVesting>,
      Apply<crypto::WithdrawVestingBody, mutateWithdrawVesting>),
  Row("set_withdraw_vesting_route",
      Check<crypto::SetWithdrawVestingRouteBody, validateSetWithdrawVestingRoute>,
      Apply<crypto::SetWithdrawVestingRouteBody, mutateSetWithdrawVestingRoute>),
  Row("delegate_vesting_shares",
      Check<crypto::DelegateVestingSharesBody, validateDelegateVestingShares>,
      Apply<crypto::DelegateVestingSharesBody, mutateDelegateVestingShares>),
  Row("transfer_from_savings",
      Check<crypto::TransferFromSavingsBody, validateTransferFromSavings>,
      Apply<crypto::TransferFromSavingsBody, mutateTransferFromSavings>),
  Row("cancel_transfer_from_savings",
      Check<crypto::CancelTransferFromSavingsBody, validateCancelTransferFromSavings>,
      Apply<crypto::CancelTransferFromSavingsBody, mutateCancelTransferFromSavings>),
  Row("claim_reward_balance",
      Check<crypto::ClaimRewardBalanceBody, validateClaimRewardBalance>,
      Apply<crypto::ClaimRewardBalanceBody, mutateClaimRewardBalance>),
  Row("account_update", kNoCheck, Apply<crypto::AccountUpdateBody, mutateAccountUpdate>),
  Row("account_update2", kNoCheck, Apply<crypto::AccountUpdate2Body, mutateAccountUpdate2>),
  Row("account_witness_vote",
      Check<crypto::AccountWitnessVoteBody, validateAccountWitnessVote>,
      Apply<crypto::AccountWitnessVoteBody, mutateAccountWitnessVote>),
  Row("witness_update",
      Check<crypto::WitnessUpdateBody, validateWitnessUpdate>,
      Apply<crypto::WitnessUpdateBody, mutateWitnessUpdate>),
  Row("limit_order_create",
      Check<crypto::LimitOrderCreateBody, validateLimitOrderCreate>,
      Apply<crypto::LimitOrderCreateBody, mutateLimitOrderCreate>),
  Row("limit_order_create2",
      Check<crypto::LimitOrderCreate2Body, validateLimitOrderCreate2>,
      Apply<crypto::LimitOrderCreate2Body, mutateLimitOrderCreate2>),
  Row("limit_order_cancel",
      Check<crypto::LimitOrderCancelBody, validateLimitOrderCancel>,
      Apply<crypto::LimitOrderCancelBody, mutateLimitOrderCancel>),
  Row("claim_account",
      Check<crypto::ClaimAccountBody, validateClaimAccount>,
      Apply<crypto::ClaimAccountBody, mutateClaimAccount>),
  Row("create_claimed_account",
      Check<AccountCreateRecord, validateCreateClaimedAccount>,
      Apply<AccountCreateRecord, mutateCreateClaimedAccount>),
  Row("witness_set_properties",
      Check<crypto::WitnessSetPropertiesBody, validateWitnessSetProperties>,
      Apply<crypto::WitnessSetPropertiesBody, mutateWitnessSetProperties>),
  Row("feed_publish",
      Check<crypto::FeedPublishBody, validateFeedPublish>,
      Apply<crypto::FeedPublishBody, mutateFeedPublish>),
  Row("convert",
      Check<crypto::ConvertBody, validateConvert>, Apply<crypto::ConvertBody, mutateConvert>),
  Row("collateralized_convert",
      Check<crypto::CollateralizedConvertBody, validateCollateralizedConvert>,
      Apply<crypto::CollateralizedConvertBody, mutateCollateralizedConvert>),
  Row("escrow_transfer",
      Check<crypto::EscrowTransferBody, validateEscrowTransfer>,
      Apply<crypto::EscrowTransferBody, mutateEscrowTransfer>),
  Row("escrow_approve",
      Check<crypto::EscrowApproveBody, validateEscrowApprove>,
      Apply<crypto::EscrowApproveBody, mutateEscrowApprove>),
  Row("escrow_dispute",
      Check<crypto::EscrowDisputeBody, validateEscrowDispute>,
      Apply<crypto::EscrowDisputeBody, mutateEscrowDispute>),
  Row("escrow_release",
      Check<crypto::EscrowReleaseBody, validateEscrowRelease>,
      Apply<crypto::EscrowReleaseBody, mutateEscrowRelease>),
  Row("recurrent_transfer",
      Check<crypto::RecurrentTransferBody, validateRecurrentTransfer>,
      Apply<crypto::RecurrentTransferBody, mutateRecurrentTransfer>),
  Row("create_proposal",
      Check<crypto::CreateProposalBody, validateCreateProposal>,
      Apply<crypto::CreateProposalBody, mutateCreateProposal>),
  Row("update_proposal",
      Check<crypto::UpdateProposalBody, validateUpdateProposal>,
      Apply<crypto::UpdateProposalBody, mutateUpdateProposal>),
  Row("remove_proposal",
      Check<crypto::RemoveProposalBody, validateRemoveProposal>,
      Apply<crypto::RemoveProposalBody, mutateRemoveProposal>),
  Row("update_proposal_votes",
      Check<crypto::UpdateProposalVotesBody, validateUpdateProposalVotes>,
      Apply<crypto::UpdateProposalVotesBody, mutateUpdateProposalVotes>),
  Row("account_witness_proxy",
      Check<crypto::AccountWitnessProxyBody, validateAccountWitnessProxy>,
      Apply<crypto::AccountWitnessProxyBody, mutateAccountWitnessProxy>),
  Row("request_account_recovery",
      Check<crypto::RequestAccountRecoveryBody, validateRequestAccountRecovery>,
      Apply<crypto::RequestAccountRecoveryBody, mutateRequestAccountRecovery>),
  Row("recover_account",
      Check<crypto::RecoverAccountBody, validateRecoverAccount>,
      Apply<crypto::RecoverAccountBody, mutateRecoverAccount>),
  Row("change_recovery_account",
      Check<crypto::ChangeRecoveryAccountBody, validateChangeRecoveryAccount>,
      Apply<crypto::ChangeRecoveryAccountBody, mutateChangeRecoveryAccount>),
  Row("decline_voting_rights",
      Check<crypto::DeclineVotingRightsBody, validateDeclineVotingRights>,
      Apply<crypto::DeclineVotingRightsBody, mutateDeclineVotingRights>),
  Row("custom_json",
      Check<crypto::CustomJsonBody, validateCustomJson>,
      Apply<crypto::CustomJsonBody, mutateCustomJson>),
};
// clang-format on

}  // namespace

const OperationEffects* FindOperationEffects(std::string_view name) {
  for (const OperationEffects& row : kOperationEffects) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

Status ValidateOperation(const state::Reader& st, std::string_view name, const json::Value& body) {
  if (std::optional<std::string_view> retired = RetiredKindRefusal(name)) {
    return Fail(std::string(*retired));
  }
  const OperationEffects* row = FindOperationEffects(name);
  if (!row || !row->validate) return Ok();
  return row->validate(st, body);
}

Status ApplyOperation(state::Writer& st, std::string_view name, const json::Value& body,
                      MutationLog& log) {
  const OperationEffects* row = FindOperationEffects(name);
  if (!row || !row->apply) return Ok();
  return row->apply(st, body, log);
}

}  // namespace quillfin::chain
