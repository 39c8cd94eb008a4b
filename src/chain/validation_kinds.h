// The chain's validation of each operation kind, one function per kind of
// the operation table, each taking the kind's body record
// (crypto/operation_bodies.h) already read, with every asset member known to
// read as an amount (chain/validation.h reads them first). Each runs the
// kind's checks in the chain's order and fails with the first refusal's text
// (chain/validation_rules.h gives the shared ones).
//
// A member the JSON did not give has its record default (the empty text,
// zero, 0.000 HIVE for an amount), as the chain reads a missing member.
//
// Thread safety: pure functions.
#pragma once

#include "base/result.h"
#include "crypto/operation_bodies.h"

namespace quillfin::chain {

// ---- Money: transfers, vesting, savings, market, escrow (validation_money.cpp) ----

// from, to; amount not VESTS and above zero; memo.
[[nodiscard]] Status validateTransferBody(const crypto::TransferBody& op);
// from; amount HIVE; to unless empty; amount above zero.
[[nodiscard]] Status validateTransferToVestingBody(const crypto::TransferToVestingBody& op);
// account; VESTS.
[[nodiscard]] Status validateWithdrawVestingBody(const crypto::WithdrawVestingBody& op);
// owner; HIVE for HBD or HBD for HIVE ("Limit order must be for the HIVE:HBD
// market"); both amounts above zero.
[[nodiscard]] Status validateLimitOrderCreateBody(const crypto::LimitOrderCreateBody& op);
// owner.
[[nodiscard]] Status validateLimitOrderCancelBody(const crypto::LimitOrderCancelBody& op);
// owner; HBD ("Can only convert HBD to HIVE"); above zero.
[[nodiscard]] Status validateConvertBody(const crypto::ConvertBody& op);
// from_account, to_account; percent at most 100% ("Percent must be valid
// HIVE percent").
[[nodiscard]] Status validateSetWithdrawVestingRouteBody(
    const crypto::SetWithdrawVestingRouteBody& op);
// owner; the amount to sell in the price's base symbol; the price's amounts
// above zero and of two symbols ("Base and quote symbols cannot be the
// same"); the HIVE:HBD market; what the amount buys at the price above zero.
[[nodiscard]] Status validateLimitOrderCreate2Body(const crypto::LimitOrderCreate2Body& op);
// from, to, agent; fee, HBD and HIVE not negative; HBD or HIVE above zero
// ("escrow must transfer a non-zero amount"); agent neither from nor to
// ("agent must be a third party"); fee HIVE or HBD, the HBD amount HBD and
// the HIVE amount HIVE; the ratification deadline before the expiration
// ("ratification deadline must be before escrow expiration"); json_meta.
[[nodiscard]] Status validateEscrowTransferBody(const crypto::EscrowTransferBody& op);
// from, to, agent, who; who is to or agent ("to or agent must approve escrow").
[[nodiscard]] Status validateEscrowApproveBody(const crypto::EscrowApproveBody& op);
// from, to, agent, who; who is from or to ("who must be from or to").
[[nodiscard]] Status validateEscrowDisputeBody(const crypto::EscrowDisputeBody& op);
// from, to, agent, who, receiver; who one of the three ("who must be from or
// to or agent"), receiver from or to ("receiver must be from or to"); the HBD
// and HIVE amounts not negative, one above zero ("escrow must release a
// non-zero amount"), each of its symbol.
[[nodiscard]] Status validateEscrowReleaseBody(const crypto::EscrowReleaseBody& op);
// from, to; above zero; HIVE or HBD; memo.
[[nodiscard]] Status validateTransferToSavingsBody(const crypto::TransferToSavingsBody& op);
[[nodiscard]] Status validateTransferFromSavingsBody(const crypto::TransferFromSavingsBody& op);
// from.
[[nodiscard]] Status validateCancelTransferFromSavingsBody(
    const crypto::CancelTransferFromSavingsBody& op);
// account; each reward of its symbol, none negative, one above zero ("Must
// claim something.").
[[nodiscard]] Status validateClaimRewardBalanceBody(const crypto::ClaimRewardBalanceBody& op);
// delegator, delegatee, not the same ("You cannot delegate VESTS to
// yourself"); VESTS, not negative.
[[nodiscard]] Status validateDelegateVestingSharesBody(const crypto::DelegateVestingSharesBody& op);
// owner; HIVE ("Can only convert HIVE to HBD"); above zero.
[[nodiscard]] Status validateCollateralizedConvertBody(const crypto::CollateralizedConvertBody& op);
// from, to; not VESTS, not negative; recurrence of 24 hours or more; memo;
// from not to ("Cannot set a transfer to yourself"); executions 2 or more.
[[nodiscard]] Status validateRecurrentTransferBody(const crypto::RecurrentTransferBody& op);

// ---- Accounts and recovery (validation_accounts.cpp) ----

// new_account_name; fee HIVE; the three authorities (accounts named, 40
// entries at most); json_metadata; fee not negative and not too large.
[[nodiscard]] Status validateAccountCreateBody(const crypto::AccountCreateBody& op);
// The same, and the delegation VESTS and not negative.
[[nodiscard]] Status validateAccountCreateWithDelegationBody(
    const crypto::AccountCreateWithDelegationBody& op);
// account; json_metadata (authorities are the state's check).
[[nodiscard]] Status validateAccountUpdateBody(const crypto::AccountUpdateBody& op);
// account; json_metadata and posting_json_metadata.
[[nodiscard]] Status validateAccountUpdate2Body(const crypto::AccountUpdate2Body& op);
// creator; fee HIVE, not negative, not too large; no extensions.
[[nodiscard]] Status validateClaimAccountBody(const crypto::ClaimAccountBody& op);
// creator, new_account_name; the three authorities; json_metadata; no
// extensions.
[[nodiscard]] Status validateCreateClaimedAccountBody(const crypto::CreateClaimedAccountBody& op);
// recovery_account, account_to_recover; the accounts of the new owner
// authority.
[[nodiscard]] Status validateRequestAccountRecoveryBody(
    const crypto::RequestAccountRecoveryBody& op);
// account_to_recover; the new owner authority not the recent one, neither
// impossible, the new one not trivial (threshold 0); both authorities.
[[nodiscard]] Status validateRecoverAccountBody(const crypto::RecoverAccountBody& op);
// account_to_recover, new_recovery_account.
[[nodiscard]] Status validateChangeRecoveryAccountBody(const crypto::ChangeRecoveryAccountBody& op);
// account.
[[nodiscard]] Status validateDeclineVotingRightsBody(const crypto::DeclineVotingRightsBody& op);
// Always refused: "Placeholder for potential new operation".
[[nodiscard]] Status validateResetAccountBody(const crypto::ResetAccountBody& op);
[[nodiscard]] Status validateSetResetAccountBody(const crypto::SetResetAccountBody& op);

// ---- Witnesses and proposals (validation_governance.cpp) ----

// owner; url not empty, 2,048 bytes at most, UTF-8; fee not negative.
[[nodiscard]] Status validateWitnessUpdateBody(const crypto::WitnessUpdateBody& op);
// account, witness.
[[nodiscard]] Status validateAccountWitnessVoteBody(const crypto::AccountWitnessVoteBody& op);
// account; proxy unless empty (clearing the proxy), not the account itself
// ("Cannot proxy to self").
[[nodiscard]] Status validateAccountWitnessProxyBody(const crypto::AccountWitnessProxyBody& op);
// publisher; a HIVE/HBD price either way ("Price feed must be a HIVE/HBD
// price"); both amounts above zero.
[[nodiscard]] Status validateFeedPublishBody(const crypto::FeedPublishBody& op);
// owner; a "key" property ("No signing key provided"); the properties
// given, each as the chain decodes and bounds it (validation_governance.cpp).
[[nodiscard]] Status validateWitnessSetPropertiesBody(const crypto::WitnessSetPropertiesBody& op);
// creator, receiver; end after start; daily_pay HBD, not negative; subject
// 1 to 80 bytes of UTF-8; permlink not empty and valid.
[[nodiscard]] Status validateCreateProposalBody(const crypto::CreateProposalBody& op);
// creator; proposal_id not negative; daily_pay, subject and permlink as
// above.
[[nodiscard]] Status validateUpdateProposalBody(const crypto::UpdateProposalBody& op);
// voter; 1 to 5 ids.
[[nodiscard]] Status validateUpdateProposalVotesBody(const crypto::UpdateProposalVotesBody& op);
// proposal_owner; 1 to 5 ids.
[[nodiscard]] Status validateRemoveProposalBody(const crypto::RemoveProposalBody& op);

// ---- Content and custom operations (validation_content.cpp) ----

// voter, author; weight within -100% and 100%; permlink.
[[nodiscard]] Status validateVoteBody(const crypto::VoteBody& op);
// title shorter than 256 bytes and UTF-8; body not empty and UTF-8;
// parent_author unless empty; author; both permlinks; json_metadata.
[[nodiscard]] Status validateCommentBody(const crypto::CommentBody& op);
// permlink; author.
[[nodiscard]] Status validateDeleteCommentBody(const crypto::DeleteCommentBody& op);
// author; percent_hbd at most 100%; max_accepted_payout HBD, not negative;
// permlink; each beneficiary list: 1 to 127 entries, valid accounts, the
// weights summing to 100% at most, accounts strictly ascending.
[[nodiscard]] Status validateCommentOptionsBody(const crypto::CommentOptionsBody& op);
// 1 to 40 required_auths ("at least one account must be specified").
[[nodiscard]] Status validateCustomBody(const crypto::CustomBody& op);
// 1 to 40 accounts in both lists together; id of 32 bytes at most; json.
[[nodiscard]] Status validateCustomJsonBody(const crypto::CustomJsonBody& op);
// At least one account in the four lists; id of 32 bytes at most.
[[nodiscard]] Status validateCustomBinaryBody(const crypto::CustomBinaryBody& op);

}  // namespace quillfin::chain
