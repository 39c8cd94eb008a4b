// The chain's validation of posts, votes and custom operations.
#include <fmt/format.h>

#include <cstdlib>
#include <variant>

#include "chain/validation_kinds.h"
#include "chain/validation_rules.h"

namespace quillfin::chain {
namespace {

// How many accounts a custom operation names: at least one, at most 40.
Status checkCustomAccounts(size_t count) {
  if (count == 0) return Fail("at least one account must be specified");
  if (count > kMaxAuthorityMembership) {
    return Fail(fmt::format("Authority membership exceeded. Max: {} Current: {}",
                            kMaxAuthorityMembership, count));
  }
  return Ok();
}

Status checkCustomId(std::string_view id) {
  if (id.size() > kCustomOpIdMaxLength) {
    return Fail(fmt::format("Operation ID length exceeded. Max: {} Current: {}",
                            kCustomOpIdMaxLength, id.size()));
  }
  return Ok();
}

// A comment's beneficiaries: 1 to 127, each a valid account, the weights
// adding up to 100% at most, the accounts strictly ascending.
Status checkBeneficiaries(const std::vector<crypto::Beneficiary>& beneficiaries) {
  if (beneficiaries.empty()) return Fail("Must specify at least one beneficiary");
  if (beneficiaries.size() >= kBeneficiaryLimit) {
    return Fail(fmt::format("Cannot specify more than {} beneficiaries.", kBeneficiaryLimit - 1));
  }
  int64_t sum = 0;
  for (size_t i = 0; i < beneficiaries.size(); ++i) {
    const crypto::Beneficiary& b = beneficiaries[i];
    if (Status s = checkAccountName(b.account); !s) return s;
    sum += b.weight;
    if (b.weight > kHundredPercent || sum > kHundredPercent) {
      return Fail("Cannot allocate more than 100% of rewards to a comment");
    }
    if (i > 0 && !(beneficiaries[i - 1].account < b.account)) {
      return Fail("Beneficiaries must be specified in sorted order (account ascending)");
    }
  }
  return Ok();
}

}  // namespace

Status validateVoteBody(const crypto::VoteBody& op) {
  return firstRefusal({checkAccountName(op.voter), checkAccountName(op.author),
                       checkPercent(std::abs(static_cast<int64_t>(op.weight))),
                       checkPermlink(op.permlink)});
}

Status validateCommentBody(const crypto::CommentBody& op) {
  return firstRefusal({checkMaxSize(op.title, kCommentTitleLimit - 1), checkUtf8(op.title),
                       checkNotEmpty(op.body), checkUtf8(op.body),
                       op.parent_author.empty() ? Ok() : checkAccountName(op.parent_author),
                       checkAccountName(op.author), checkPermlink(op.parent_permlink),
                       checkPermlink(op.permlink), checkMetadata(op.json_metadata)});
}

Status validateDeleteCommentBody(const crypto::DeleteCommentBody& op) {
  return firstRefusal({checkPermlink(op.permlink), checkAccountName(op.author)});
}

Status validateCommentOptionsBody(const crypto::CommentOptionsBody& op) {
  const Amount payout = amountOf(op.max_accepted_payout);
  if (Status s = firstRefusal({checkAccountName(op.author), checkPercent(op.percent_hbd),
                               checkSymbol(payout, AssetSymbol::kHbd), checkNotNegative(payout),
                               checkPermlink(op.permlink)});
      !s) {
    return s;
  }
  for (const crypto::CommentOptionsExtension& extension : op.extensions) {
    const auto& payout_beneficiaries =
        std::get<crypto::CommentPayoutBeneficiaries>(extension.value);
    if (Status s = checkBeneficiaries(payout_beneficiaries.beneficiaries); !s) return s;
  }
  return Ok();
}

Status validateCustomBody(const crypto::CustomBody& op) {
  return checkCustomAccounts(op.required_auths.size());
}

Status validateCustomJsonBody(const crypto::CustomJsonBody& op) {
  return firstRefusal(
      {checkCustomAccounts(op.required_auths.size() + op.required_posting_auths.size()),
       checkCustomId(op.id), checkJson(op.json)});
}

Status validateCustomBinaryBody(const crypto::CustomBinaryBody& op) {
  const size_t accounts = op.required_owner_auths.size() + op.required_active_auths.size() +
                          op.required_posting_auths.size() + op.required_auths.size();
  if (accounts == 0) return Fail("at least one account must be specified");
  return checkCustomId(op.id);
}

}  // namespace quillfin::chain
