// The "data" member of an error answer, shaped as a Hive node's: the kind
// of failure and a stack of one frame whose format text, filled in from its
// data, reads as the failure's message. Client libraries show that text
// (dhive builds its error message from the first frame's format and data),
// so the frame carries a Hive node's own text where this server knows it
// (an unknown method or API) and the answer's message otherwise.
//
// Thread safety: a pure function of its arguments and the clock.
#pragma once

#include <string>
#include <string_view>

namespace quillfin::rpc {

// What an error answer says of where its method was looked for: whether
// the API named before the method's last '.' is one this server serves.
enum class MethodApi { kKnown, kUnknown };

// Appends to `out` the JSON object of an error's data:
//   {"code":<kind code>,"name":<kind name>,"message":<kind text>,
//    "stack":[{"context":{"level":"error","file":"quillfin","line":0,
//              "method":<method>,"hostname":"","timestamp":<now>},
//              "format":<format>,"data":{...}}]}
// The kind follows `code` (a JSON-RPC code of handlers.h): -32700 is a parse
// error (4, "parse_error_exception"), -32603 an unspecified failure (0,
// "exception"), every other code a failed assertion (10,
// "assert_exception"). For -32601 the format is a Hive node's text for a
// method it does not have ("... Could not find method ${method}") or an API
// it does not have ("... Could not find API ${api}", `api` telling which),
// with the names in the frame's data; otherwise the format is `message`
// with an empty data object. `method` is the method called (empty when the
// request named none).
void AppendErrorData(std::string& out, int code, std::string_view message, std::string_view method,
                     MethodApi api);

}  // namespace quillfin::rpc
