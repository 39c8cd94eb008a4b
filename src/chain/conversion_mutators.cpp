#include "chain/conversion_mutators.h"

#include <fmt/format.h>

#include <optional>

#include "base/timetext.h"
#include "chain/held_money.h"
#include "chain/validation_rules.h"
#include "state/money_requests.h"

namespace quillfin::chain {
namespace {

constexpr char kUniqueRequest[] =
    "could not insert object, most likely a uniqueness constraint was violated";
// How long a conversion due without a feed waits before it is tried again.
constexpr int64_t kNoFeedRetry = 3600;

Result<int64_t> scaled(int64_t a, int64_t b_units, int64_t b_scale, int64_t c_units,
                       int64_t c_scale) {
  const __int128 num = static_cast<__int128>(a) * b_units * b_scale;
  const __int128 den = static_cast<__int128>(c_units) * c_scale;
  if (den == 0) return Fail("division by zero");
  const __int128 q = num / den;
  if (q > INT64_MAX || q < INT64_MIN) return Fail(fmt::format("amount overflow: {} at a price", a));
  return static_cast<int64_t>(q);
}

// The amount of `asset` when it reads as `symbol` above zero.
std::optional<Amount> positiveOf(const crypto::Asset& asset, AssetSymbol symbol) {
  Result<Amount> amount = readAmount(asset);
  if (!amount || amount->symbol != symbol || amount->units <= 0) return std::nullopt;
  return *amount;
}

// The feed prices, or the chain's refusal naming what could not be done.
Result<FeedPrices> feedFor(const state::Reader& st, std::string_view what) {
  Result<std::optional<FeedPrices>> feed = CurrentFeedPrices(st);
  if (!feed) return Fail(feed.error());
  if (!*feed) return Fail(fmt::format("Cannot {} because there is no price feed.", what));
  return **feed;
}

// The owner's account and its liquid balance's check, as both kinds start.
Status checkOwner(const state::Reader& st, std::string_view owner, const Amount& amount) {
  Result<state::AccountData> account = existingAccount(st, owner, "");
  if (!account) return Fail(account.error());
  return CheckLiquid(*account, amount);
}

}  // namespace

Result<int64_t> HbdAsHive(int64_t hbd, const HivePrice& price) {
  return scaled(hbd, price.quote, 1, price.base, 1);
}

Result<int64_t> HiveAsHbdWithFee(int64_t hive, const HivePrice& price, int64_t fee) {
  return scaled(hive, price.base, kHundredPercent, price.quote, kHundredPercent + fee);
}

Result<int64_t> HbdAsHiveWithFee(int64_t hbd, const HivePrice& price, int64_t fee) {
  return scaled(hbd, price.quote, kHundredPercent + fee, price.base, kHundredPercent);
}

Result<int64_t> CollateralizedHbd(int64_t collateral, const HivePrice& min_price) {
  Result<int64_t> half = MulDiv(collateral, kHundredPercent, kConversionCollateralRatio);
  if (!half) return Fail(half.error());
  return HiveAsHbdWithFee(*half, min_price, kCollateralizedConversionFee);
}

Status validateConvert(const state::Reader& st, const crypto::ConvertBody& op) {
  std::optional<Amount> amount = positiveOf(op.amount, AssetSymbol::kHbd);
  if (!amount) return Ok();  // the operation's validation refuses it
  if (Status s = checkOwner(st, op.owner, *amount); !s) return s;
  if (Result<FeedPrices> feed = feedFor(st, "convert HBD"); !feed) return Fail(feed.error());
  Result<state::ConvertRequestData> same = state::GetConvertRequest(st, op.owner, op.requestid);
  if (same) return Fail(kUniqueRequest);
  if (!same.error().IsNotFound()) return Fail(same.error());
  return Ok();
}

Status mutateConvert(state::Writer& st, const crypto::ConvertBody& op, MutationLog& log) {
  std::optional<Amount> amount = positiveOf(op.amount, AssetSymbol::kHbd);
  if (!amount) return Ok();
  Result<std::optional<state::AccountData>> owner = findAccount(st, op.owner);
  if (!owner) return Fail(owner.error());
  Result<state::ConvertRequestData> same = state::GetConvertRequest(st, op.owner, op.requestid);
  if (!*owner || same) return Ok();
  if (!same.error().IsNotFound()) return Fail(same.error());
  Result<int64_t> head = HeadTime(st);
  if (!head) return Fail(head.error());
  Result<uint64_t> id = state::TakeMoneyRequestId(st, "cvr");
  if (!id) return Fail(id.error());
  if (Status s = AddLiquid(st, op.owner, Amount::Hbd(-amount->units)); !s) return s;
  const state::ConvertRequestData request{*id, op.owner, op.requestid, amount->units,
                                          FormatTimeText(*head + kConversionDelay)};
  if (Status s = state::SaveConvertRequest(st, request); !s) return s;
  log.push_back(fmt::format("State Mutated (Convert): {} #{} ({}, fills at {})", op.owner,
                            op.requestid, amount->String(), request.conversion_date));
  return Ok();
}

Status validateCollateralizedConvert(const state::Reader& st,
                                     const crypto::CollateralizedConvertBody& op) {
  std::optional<Amount> amount = positiveOf(op.amount, AssetSymbol::kHive);
  if (!amount) return Ok();
  if (Status s = checkOwner(st, op.owner, *amount); !s) return s;
  Result<FeedPrices> feed = feedFor(st, "convert HIVE");
  if (!feed) return Fail(feed.error());
  Result<int64_t> hbd = CollateralizedHbd(amount->units, feed->min);
  if (!hbd) return Fail(hbd.error());
  if (*hbd <= 0) return Fail("Amount of collateral too low - conversion gives no HBD");
  Result<state::CollateralizedConvertData> same =
      state::GetCollateralizedConvert(st, op.owner, op.requestid);
  if (same) return Fail(kUniqueRequest);
  if (!same.error().IsNotFound()) return Fail(same.error());
  return Ok();
}

Status mutateCollateralizedConvert(state::Writer& st, const crypto::CollateralizedConvertBody& op,
                                   MutationLog& log) {
  std::optional<Amount> amount = positiveOf(op.amount, AssetSymbol::kHive);
  if (!amount) return Ok();
  Result<std::optional<state::AccountData>> owner = findAccount(st, op.owner);
  if (!owner) return Fail(owner.error());
  Result<state::CollateralizedConvertData> same =
      state::GetCollateralizedConvert(st, op.owner, op.requestid);
  if (!*owner || same) return Ok();
  if (!same.error().IsNotFound()) return Fail(same.error());
  Result<std::optional<FeedPrices>> feed = CurrentFeedPrices(st);
  if (!feed) return Fail(feed.error());
  if (!*feed) return Ok();
  Result<int64_t> hbd = CollateralizedHbd(amount->units, (*feed)->min);
  if (!hbd) return Fail(Error::Refused(hbd.error().message()));
  if (*hbd <= 0) return Ok();
  Result<int64_t> head = HeadTime(st);
  if (!head) return Fail(head.error());
  Result<uint64_t> id = state::TakeMoneyRequestId(st, "ccv");
  if (!id) return Fail(id.error());
  if (Status s = AddLiquid(st, op.owner, Amount::Hive(-amount->units)); !s) return s;
  if (Status s = AddLiquid(st, op.owner, Amount::Hbd(*hbd)); !s) return s;
  const state::CollateralizedConvertData request{
      *id, op.owner, op.requestid, amount->units, *hbd, FormatTimeText(*head + kConversionDelay)};
  if (Status s = state::SaveCollateralizedConvert(st, request); !s) return s;
  if (Status s = RecordOperationVirtualOp(
          st, "collateralized_convert_immediate_conversion",
          json::Value::Record()
              .Set("owner", json::Value::String(op.owner))
              .Set("requestid", json::Value::Uint(op.requestid))
              .Set("hbd_out", json::Value::String(Amount::Hbd(*hbd).String())));
      !s) {
    return s;
  }
  log.push_back(fmt::format("State Mutated (Collateralized Convert): {} #{} ({} for {})", op.owner,
                            op.requestid, amount->String(), Amount::Hbd(*hbd).String()));
  return Ok();
}

namespace {

// The median price for a conversion due now; nullopt (after moving the
// request an hour on through `postpone`) while there is no feed.
template <class Request, Status (*Save)(state::Writer&, const Request&)>
Result<std::optional<HivePrice>> medianOrPostpone(state::Txn& txn, const DueBlock& at,
                                                  Request& request) {
  Result<std::optional<FeedPrices>> feed = CurrentFeedPrices(txn);
  if (!feed) return Fail(feed.error());
  if (*feed) return std::optional<HivePrice>((*feed)->median);
  request.conversion_date = FormatTimeText(at.time + kNoFeedRetry);
  if (Status s = Save(txn, request); !s) return Fail(s.error());
  return std::optional<HivePrice>();
}

Result<std::optional<int64_t>> fillConvert(state::Txn& txn, const DueBlock& at,
                                           state::ConvertRequestData request) {
  Result<std::optional<HivePrice>> median =
      medianOrPostpone<state::ConvertRequestData, &state::SaveConvertRequest>(txn, at, request);
  if (!median) return Fail(median.error());
  if (!*median) return std::optional<int64_t>(at.time + kNoFeedRetry);
  Result<int64_t> hive = HbdAsHive(request.amount, **median);
  if (!hive) return Fail(hive.error().Wrap("conversion of " + request.owner));
  if (Status s = AddLiquid(txn, request.owner, Amount::Hive(*hive)); !s) return Fail(s.error());
  if (Status s = state::DeleteConvertRequest(txn, request.owner, request.requestid); !s) {
    return Fail(s.error());
  }
  if (Status s = RecordVirtualOp(
          txn, at, "fill_convert_request",
          json::Value::Record()
              .Set("owner", json::Value::String(request.owner))
              .Set("requestid", json::Value::Uint(request.requestid))
              .Set("amount_in", json::Value::String(Amount::Hbd(request.amount).String()))
              .Set("amount_out", json::Value::String(Amount::Hive(*hive).String())));
      !s) {
    return Fail(s.error());
  }
  return std::optional<int64_t>();
}

Result<std::optional<int64_t>> fillCollateralized(state::Txn& txn, const DueBlock& at,
                                                  state::CollateralizedConvertData request) {
  Result<std::optional<HivePrice>> median =
      medianOrPostpone<state::CollateralizedConvertData, &state::SaveCollateralizedConvert>(
          txn, at, request);
  if (!median) return Fail(median.error());
  if (!*median) return std::optional<int64_t>(at.time + kNoFeedRetry);
  Result<int64_t> required =
      HbdAsHiveWithFee(request.converted_amount, **median, kCollateralizedConversionFee);
  if (!required)
    return Fail(required.error().Wrap("collateralized conversion of " + request.owner));
  int64_t kept = *required;
  int64_t excess = request.collateral_amount - kept;
  if (excess < 0) {
    kept = request.collateral_amount;
    excess = 0;
  }
  if (Status s = AddLiquid(txn, request.owner, Amount::Hive(excess)); !s) return Fail(s.error());
  if (Status s = state::DeleteCollateralizedConvert(txn, request.owner, request.requestid); !s) {
    return Fail(s.error());
  }
  if (Status s = RecordVirtualOp(
          txn, at, "fill_collateralized_convert_request",
          json::Value::Record()
              .Set("owner", json::Value::String(request.owner))
              .Set("requestid", json::Value::Uint(request.requestid))
              .Set("amount_in", json::Value::String(Amount::Hive(kept).String()))
              .Set("amount_out",
                   json::Value::String(Amount::Hbd(request.converted_amount).String()))
              .Set("excess_collateral", json::Value::String(Amount::Hive(excess).String())));
      !s) {
    return Fail(s.error());
  }
  return std::optional<int64_t>();
}

// Each request as an effect due at its conversion date.
template <class Request, auto Fill>
std::vector<DueEffect> effectsOf(std::vector<Request>& requests, int64_t by) {
  std::vector<DueEffect> effects;
  effects.reserve(requests.size());
  for (Request& r : requests) {
    const int64_t due = ParseTimeText(r.conversion_date).value_or(by);
    effects.push_back(DueEffect{
        due, [r = std::move(r)](state::Txn& t, const DueBlock& at) { return Fill(t, at, r); }});
  }
  return effects;
}

}  // namespace

Result<std::vector<DueEffect>> ConversionsDue(state::Txn& txn, int64_t by, size_t limit) {
  const std::string until = FormatTimeText(by);
  Result<std::vector<state::ConvertRequestData>> due =
      state::ConvertRequestsByDate(txn, "", 0, limit, until);
  if (!due) return Fail(due.error());
  return effectsOf<state::ConvertRequestData, &fillConvert>(*due, by);
}

Result<std::vector<DueEffect>> CollateralizedConversionsDue(state::Txn& txn, int64_t by,
                                                            size_t limit) {
  const std::string until = FormatTimeText(by);
  Result<std::vector<state::CollateralizedConvertData>> due =
      state::CollateralizedConvertsByDate(txn, "", 0, limit, until);
  if (!due) return Fail(due.error());
  return effectsOf<state::CollateralizedConvertData, &fillCollateralized>(*due, by);
}

}  // namespace quillfin::chain
