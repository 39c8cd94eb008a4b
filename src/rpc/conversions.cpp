// Conversion requests: the HBD conversions and collateralized conversions
// waiting for their date, by owner (condenser's get_*conversion_requests,
// database_api's find_*) and listed by owner or by date (database_api's
// list_*), as a node answers them.
#include <cmath>

#include "json/bind.h"
#include "rpc/api_form.h"
#include "rpc/handlers.h"
#include "rpc/money_params.h"
#include "state/money_requests.h"

namespace quillfin::rpc {
namespace {

using json::Value;

Value hbdMember(int64_t units, ApiForm form) {
  return AssetMember(Amount::Hbd(units).String(), form);
}
Value hiveMember(int64_t units, ApiForm form) {
  return AssetMember(Amount::Hive(units).String(), form);
}

Value requestView(const state::ConvertRequestData& c, ApiForm form) {
  return Value::Record()
      .Set("id", Value::Uint(c.id))
      .Set("owner", Value::String(c.owner))
      .Set("requestid", Value::Uint(c.requestid))
      .Set("amount", hbdMember(c.amount, form))
      .Set("conversion_date", Value::String(c.conversion_date));
}

Value requestView(const state::CollateralizedConvertData& c, ApiForm form) {
  return Value::Record()
      .Set("id", Value::Uint(c.id))
      .Set("owner", Value::String(c.owner))
      .Set("requestid", Value::Uint(c.requestid))
      .Set("collateral_amount", hiveMember(c.collateral_amount, form))
      .Set("converted_amount", hbdMember(c.converted_amount, form))
      .Set("conversion_date", Value::String(c.conversion_date));
}

template <class T>
Value listOf(const std::vector<T>& requests, ApiForm form) {
  Value out = Value::Array();
  for (const T& r : requests) out.Push(requestView(r, form));
  return out;
}

// The readers of one kind of request.
template <class T>
struct Kind {
  Result<std::vector<T>> (*of)(const state::Reader&, std::string_view);
  Result<std::vector<T>> (*from)(const state::Reader&, std::string_view, uint32_t, size_t);
  Result<std::vector<T>> (*by_date)(const state::Reader&, std::string_view, uint64_t, size_t,
                                    std::optional<std::string_view>);
};

constexpr Kind<state::ConvertRequestData> kConversions{
    &state::ConvertRequestsOf, &state::ConvertRequestsFrom, &state::ConvertRequestsByDate};
constexpr Kind<state::CollateralizedConvertData> kCollateralized{
    &state::CollateralizedConvertsOf, &state::CollateralizedConvertsFrom,
    &state::CollateralizedConvertsByDate};

template <class T>
HandlerResult requestsOf(const Context& ctx, ApiForm form, const json::Value& params,
                         const Kind<T>& kind) {
  std::optional<std::string> account = AccountParam(params, "account");
  if (!account) return std::unexpected(invalidParams());
  Result<std::vector<T>> found = kind.of(ctx.store, *account);
  if (!found) return Fail(found.error());
  return listOf(*found, form);
}

template <class T>
HandlerResult listRequests(const Context& ctx, const json::Value& params, const Kind<T>& kind) {
  Result<ListParams> q = ReadListParams(params);
  if (!q) return std::unexpected(invalidParams());
  if (q->limit > kMaxMoneyList) return limitRefused(q->limit, kMaxMoneyList);
  Result<std::vector<T>> found = std::vector<T>();
  if (q->order == "by_account") {
    found = kind.from(ctx.store, StartText(q->start, 0), StartNumber<uint32_t>(q->start, 1),
                      q->Limit());
  } else if (q->order == "by_conversion_date") {
    found = kind.by_date(ctx.store, StartText(q->start, 0), StartNumber<uint64_t>(q->start, 1),
                         q->Limit(), std::nullopt);
  } else {
    return std::unexpected(invalidParams());
  }
  if (!found) return Fail(found.error());
  return listOf(*found, ApiForm::kAppbase);
}

}  // namespace

HandlerResult handleConversionRequests(const Context& ctx, ApiForm form,
                                       const json::Value& params) {
  return requestsOf(ctx, form, params, kConversions);
}

HandlerResult handleCollateralizedConversionRequests(const Context& ctx, ApiForm form,
                                                     const json::Value& params) {
  return requestsOf(ctx, form, params, kCollateralized);
}

HandlerResult handleListHbdConversionRequests(const Context& ctx, const json::Value& params) {
  return listRequests(ctx, params, kConversions);
}

HandlerResult handleListCollateralizedConversionRequests(const Context& ctx,
                                                         const json::Value& params) {
  return listRequests(ctx, params, kCollateralized);
}

}  // namespace quillfin::rpc
