// The store's power-down records: each running power-down's entry keyed by
// the time of its next installment and the withdraw vesting routes (by
// source and by destination).
#include "state/keys.h"
#include "state/record_codec.h"
#include "state/state.h"

namespace quillfin::state {

Result<std::vector<PowerDownDueEntry>> Reader::PowerDownsDueBy(std::string_view due,
                                                               size_t limit) const {
  std::vector<PowerDownDueEntry> out;
  if (limit == 0) return out;
  Status inner = Ok();
  Status s = Scan(keys::kPowerDownDuePrefix, "", Direction::kForward, kNoLimit,
                  [&](std::string_view k, std::string_view) {
                    std::string_view rest = k.substr(keys::kPowerDownDuePrefix.size());
                    std::optional<std::string> time = keys::TakeOrderedText(rest);
                    std::optional<std::string> account = keys::TakeOrderedText(rest);
                    if (!time || !account || !rest.empty()) {
                      inner = Fail("malformed power-down entry " + keys::Printable(k));
                      return false;
                    }
                    // Later entries sort after every entry of `due`: stop at the first.
                    if (*time > due) return false;
                    out.push_back(PowerDownDueEntry{std::move(*time), std::move(*account)});
                    return out.size() < limit;
                  });
  if (!s) return Fail(s.error());
  if (!inner) return Fail(inner.error());
  return out;
}

Status Writer::SavePowerDownDue(std::string_view due, std::string_view account) {
  return PutRaw(keys::PowerDownDue(due, account), "");
}

Status Writer::DeletePowerDownDue(std::string_view due, std::string_view account) {
  return DeleteRaw(keys::PowerDownDue(due, account));
}

Result<WithdrawRouteData> Reader::GetWithdrawRoute(std::string_view from,
                                                   std::string_view to) const {
  return getRecord<WithdrawRouteData>(*this, keys::WithdrawRoute(from, to));
}

Result<std::vector<WithdrawRouteData>> Reader::WithdrawRoutesOf(std::string_view from) const {
  return decodeAll<WithdrawRouteData>(
      ScanRange(keys::WithdrawRoutesPrefix(from), "", Direction::kForward, kNoLimit));
}

Result<std::vector<WithdrawRouteData>> Reader::WithdrawRoutesFrom(std::string_view from,
                                                                  std::string_view to,
                                                                  size_t limit) const {
  return decodeAll<WithdrawRouteData>(ScanRange(
      keys::kWithdrawRoutePrefix, keys::WithdrawRoute(from, to), Direction::kForward, limit));
}

Result<std::vector<WithdrawRouteData>> Reader::WithdrawRoutesTo(std::string_view to, uint64_t id,
                                                                size_t limit, bool only_to) const {
  const std::string prefix =
      only_to ? keys::RouteDestinationsPrefix(to) : std::string(keys::kRouteDestinationPrefix);
  Result<std::vector<KeyValue>> entries =
      ScanRange(prefix, keys::RouteDestination(to, id), Direction::kForward, limit);
  if (!entries) return Fail(entries.error());
  std::vector<WithdrawRouteData> out;
  out.reserve(entries->size());
  for (const KeyValue& e : *entries) {
    std::string_view rest = std::string_view(e.key).substr(keys::kRouteDestinationPrefix.size());
    std::optional<std::string> dest = keys::TakeOrderedText(rest);
    if (!dest) return Fail("malformed route destination entry " + keys::Printable(e.key));
    Result<WithdrawRouteData> route = GetWithdrawRoute(e.value, *dest);
    if (!route) return Fail(route.error().Wrap("route entry " + keys::Printable(e.key)));
    out.push_back(std::move(*route));
  }
  return out;
}

Status Writer::SaveWithdrawRoute(const WithdrawRouteData& route) {
  if (Status s = DeleteWithdrawRoute(route.from_account, route.to_account); !s) return s;
  Result<std::string> text = encode(route);
  if (!text) return Fail(text.error());
  if (Status s = PutRaw(keys::WithdrawRoute(route.from_account, route.to_account), *text); !s) {
    return s;
  }
  return PutRaw(keys::RouteDestination(route.to_account, route.id), route.from_account);
}

Status Writer::DeleteWithdrawRoute(std::string_view from, std::string_view to) {
  Result<WithdrawRouteData> stored = GetWithdrawRoute(from, to);
  if (!stored) return stored.error().IsNotFound() ? Ok() : Fail(stored.error());
  if (Status s = DeleteRaw(keys::RouteDestination(to, stored->id)); !s) return s;
  return DeleteRaw(keys::WithdrawRoute(from, to));
}

}  // namespace quillfin::state
