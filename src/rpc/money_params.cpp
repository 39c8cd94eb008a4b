#include "rpc/money_params.h"

#include "json/bind.h"

namespace quillfin::rpc {
namespace {

struct ListQuery {
  json::Value start;
  int64_t limit = 0;
  std::string order;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("start", &ListQuery::start), json::F("limit", &ListQuery::limit),
                        json::F("order", &ListQuery::order));
  }
};

}  // namespace

std::optional<std::string> AccountParam(const json::Value& params, std::string_view member) {
  const json::Value* name = nullptr;
  if (params.is_array() && !params.items().empty()) {
    name = &params.items()[0];
  } else if (params.is_object()) {
    name = params.Find(member);
  }
  if (name == nullptr || !name->is_string() || name->as_string().empty()) return std::nullopt;
  return name->as_string();
}

Result<ListParams> ReadListParams(const json::Value& params) {
  ListQuery q;
  if (!json::ReadsCleanly(params, q)) return Fail("invalid list params");
  return ListParams{std::move(q.start), q.limit, std::move(q.order)};
}

std::string StartText(const json::Value& start, size_t i) {
  if (!start.is_array() || start.items().size() <= i || !start.items()[i].is_string()) return "";
  return start.items()[i].as_string();
}

}  // namespace quillfin::rpc
