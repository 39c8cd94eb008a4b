#include "rpc/error_data.h"

#include "base/timetext.h"
#include "json/write.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

struct failureKind {
  int code;
  std::string_view name;
  std::string_view text;
};

failureKind kindOf(int code) {
  switch (code) {
    case kParseError:
      return {4, "parse_error_exception", "Parse Error"};
    case kInternalError:
      return {0, "exception", "unspecified"};
    default:
      return {10, "assert_exception", "Assert Exception"};
  }
}

void appendMember(std::string& out, std::string_view key, std::string_view text) {
  json::AppendQuoted(out, key);
  out.push_back(':');
  json::AppendQuoted(out, text);
}

}  // namespace

void AppendErrorData(std::string& out, int code, std::string_view message, std::string_view method,
                     MethodApi api) {
  const failureKind kind = kindOf(code);
  out.append(R"({"code":)").append(std::to_string(kind.code)).push_back(',');
  appendMember(out, "name", kind.name);
  out.push_back(',');
  appendMember(out, "message", kind.text);
  out.append(R"(,"stack":[{"context":{"level":"error","file":"quillfin","line":0,)");
  appendMember(out, "method", method);
  out.append(R"(,"hostname":"",)");
  appendMember(out, "timestamp", NowTimeText());
  out.append("},");
  if (code == kMethodNotFound) {
    // A Hive node names the API and the method apart: "condenser_api" and
    // "get_nothing" of "condenser_api.get_nothing".
    const size_t dot = method.rfind('.');
    const std::string_view api_name = dot == std::string_view::npos ? "" : method.substr(0, dot);
    const std::string_view method_name =
        dot == std::string_view::npos ? method : method.substr(dot + 1);
    if (api == MethodApi::kKnown) {
      appendMember(out, "format",
                   "method_itr != api_itr->second.end(): Could not find method ${method}");
      out.append(R"(,"data":{)");
      appendMember(out, "method", method_name);
    } else {
      appendMember(out, "format", "api_itr != _registered_apis.end(): Could not find API ${api}");
      out.append(R"(,"data":{)");
      appendMember(out, "api", api_name);
    }
    out.append("}}]}");
    return;
  }
  appendMember(out, "format", message);
  out.append(R"(,"data":{}}]})");
}

}  // namespace quillfin::rpc
