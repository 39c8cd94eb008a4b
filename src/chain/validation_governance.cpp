// The chain's validation of the kinds that run the chain: witnesses, their
// properties and price feeds, proxies, proposals.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "chain/validation_kinds.h"
#include "chain/validation_rules.h"
#include "chain/witness_properties.h"
#include "crypto/hex.h"

namespace quillfin::chain {
namespace {

// Bounds of the witness-voted properties.
constexpr uint32_t kMinBlockSize = 65536;
constexpr uint32_t kMaxBlockSize = 2 * 1024 * 1024;
constexpr int32_t kMinSubsidyBudget = 1;
constexpr uint32_t kMinSubsidyDecay = 64;

// A witness URL: not empty, at most 2,048 bytes, UTF-8.
Status checkUrl(std::string_view url) {
  return firstRefusal(
      {checkNotEmpty(url), checkMaxSize(url, kMaxWitnessUrlLength), checkUtf8(url)});
}

// A proposal's subject (1 to 80 bytes of UTF-8) and permlink (not empty).
Status checkProposalTexts(std::string_view subject, std::string_view permlink) {
  return firstRefusal({checkNotEmpty(subject), checkMaxSize(subject, kProposalSubjectMaxLength),
                       checkUtf8(subject), checkNotEmpty(permlink), checkPermlink(permlink)});
}

Status checkDailyPay(const Amount& pay) {
  return firstRefusal({checkNotNegative(pay), checkSymbol(pay, AssetSymbol::kHbd)});
}

Status checkProposalIds(size_t count) {
  if (count == 0) return Fail("Proposal id must be provided");
  if (count > kProposalMaxIds) return Fail("Too many ids");
  return Ok();
}

// ---- Witness properties: each a value in the chain's binary form ----

Status unreadableProperty(std::string_view name) {
  return Fail(fmt::format("witness property {} does not read", name));
}

// Runs `check` on property `name` decoded by `decode`, when it is given.
template <class Decode, class Check>
Status checkProperty(const crypto::PropertyMap& props, std::string_view name, Decode decode,
                     Check check) {
  Result<std::optional<crypto::Bytes>> bytes = PropertyBytes(props, name);
  if (!bytes) return Fail(bytes.error());
  if (!*bytes) return Ok();
  auto value = decode(**bytes);
  if (!value) return unreadableProperty(name);
  return check(*value);
}

Status checkCreationFeeProperty(const Amount& fee) {
  if (Status s = checkSymbol(fee, AssetSymbol::kHive); !s) return s;
  if (fee.units < 0) return Fail("account_creation_fee smaller than minimum account creation fee");
  if (fee.units > kMaxAccountCreationFee) {
    return Fail("account_creation_fee greater than maximum account creation fee");
  }
  return Ok();
}

Status checkBlockSizeProperty(uint64_t size) {
  if (size < kMinBlockSize) return Fail("maximum_block_size smaller than minimum max block size");
  if (size > kMaxBlockSize) return Fail("Max block size cannot be more than 2MiB");
  return Ok();
}

Status checkInterestRateProperty(uint64_t rate) {
  if (rate > static_cast<uint64_t>(kHundredPercent)) {
    return Fail("hbd_interest_rate must not exceed 100%");
  }
  return Ok();
}

}  // namespace

Status validateWitnessUpdateBody(const crypto::WitnessUpdateBody& op) {
  return firstRefusal(
      {checkAccountName(op.owner), checkUrl(op.url), checkNotNegative(amountOf(op.fee))});
}

Status validateAccountWitnessVoteBody(const crypto::AccountWitnessVoteBody& op) {
  return firstRefusal({checkAccountName(op.account), checkAccountName(op.witness)});
}

Status validateAccountWitnessProxyBody(const crypto::AccountWitnessProxyBody& op) {
  if (Status s = firstRefusal(
          {checkAccountName(op.account), op.proxy.empty() ? Ok() : checkAccountName(op.proxy)});
      !s) {
    return s;
  }
  if (op.proxy == op.account) return Fail("Cannot proxy to self");
  return Ok();
}

Status validateFeedPublishBody(const crypto::FeedPublishBody& op) {
  if (Status s = checkAccountName(op.publisher); !s) return s;
  const Amount base = amountOf(op.exchange_rate.base);
  const Amount quote = amountOf(op.exchange_rate.quote);
  const bool pair = (base.symbol == AssetSymbol::kHive && quote.symbol == AssetSymbol::kHbd) ||
                    (base.symbol == AssetSymbol::kHbd && quote.symbol == AssetSymbol::kHive);
  if (!pair) return Fail("Price feed must be a HIVE/HBD price");
  return firstRefusal({checkPositive(base), checkPositive(quote)});
}

Status validateWitnessSetPropertiesBody(const crypto::WitnessSetPropertiesBody& op) {
  if (Status s = checkAccountName(op.owner); !s) return s;
  Result<std::optional<crypto::Bytes>> key = PropertyBytes(op.props, "key");
  if (!key) return Fail(key.error());
  if (!*key) return Fail("No signing key provided");
  const crypto::PropertyMap& props = op.props;
  auto decodeSigned32 = [](const crypto::Bytes& bytes) -> std::optional<int64_t> {
    if (bytes.size() != 4) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(LittleEndian(bytes, 0, 4)));
  };
  return firstRefusal({
      checkProperty(props, "account_creation_fee", DecodeAsset, checkCreationFeeProperty),
      checkProperty(props, "maximum_block_size", DecodeUnsigned(4), checkBlockSizeProperty),
      checkProperty(props, "sbd_interest_rate", DecodeUnsigned(2), checkInterestRateProperty),
      checkProperty(props, "hbd_interest_rate", DecodeUnsigned(2), checkInterestRateProperty),
      checkProperty(props, "url", DecodeString, checkUrl),
      checkProperty(props, "account_subsidy_budget", decodeSigned32,
                    [](int64_t budget) -> Status {
                      if (budget < kMinSubsidyBudget) {
                        return Fail(fmt::format("Budget must be at least {}", kMinSubsidyBudget));
                      }
                      return Ok();
                    }),
      checkProperty(props, "account_subsidy_decay", DecodeUnsigned(4),
                    [](uint64_t decay) -> Status {
                      if (decay < kMinSubsidyDecay) {
                        return Fail(fmt::format("Decay must be at least {}", kMinSubsidyDecay));
                      }
                      return Ok();
                    }),
  });
}

Status validateCreateProposalBody(const crypto::CreateProposalBody& op) {
  if (Status s = firstRefusal({checkAccountName(op.creator), checkAccountName(op.receiver)}); !s) {
    return s;
  }
  Result<int64_t> start = readTime(op.start_date);
  if (!start) return Fail(start.error());
  Result<int64_t> end = readTime(op.end_date);
  if (!end) return Fail(end.error());
  if (*end <= *start) return Fail("end date must be greater than start date");
  return firstRefusal(
      {checkDailyPay(amountOf(op.daily_pay)), checkProposalTexts(op.subject, op.permlink)});
}

Status validateUpdateProposalBody(const crypto::UpdateProposalBody& op) {
  if (Status s = checkAccountName(op.creator); !s) return s;
  if (op.proposal_id.value < 0) return Fail("The proposal id can't be negative.");
  return firstRefusal(
      {checkDailyPay(amountOf(op.daily_pay)), checkProposalTexts(op.subject, op.permlink)});
}

Status validateUpdateProposalVotesBody(const crypto::UpdateProposalVotesBody& op) {
  return firstRefusal({checkAccountName(op.voter), checkProposalIds(op.proposal_ids.size())});
}

Status validateRemoveProposalBody(const crypto::RemoveProposalBody& op) {
  return firstRefusal(
      {checkAccountName(op.proposal_owner), checkProposalIds(op.proposal_ids.size())});
}

}  // namespace quillfin::chain
