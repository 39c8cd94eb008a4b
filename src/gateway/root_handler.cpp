#include "gateway/root_handler.h"

#include <string_view>

#include "base/timetext.h"

namespace quillfin::gateway {
namespace {

std::string statusHead(const ServerFacts& facts) {
  std::string mode =
      facts.db_path.empty() ? "Ephemeral (In-Memory)" : "Persistent (" + facts.db_path + ")";
  return "\U0001F6F8 Quillfin Mock Hive Server is running!\nMode: " + mode +
         "\nPort: " + std::to_string(facts.port) + "\nTime: ";
}

// The answers of requests that never reach a method.
std::string notPostAnswer() {
  return rpc::ErrorAnswer(rpc::kInvalidRequest, "Invalid Request Method (POST required)");
}
std::string unreadBodyAnswer() {
  return rpc::ErrorAnswer(rpc::kParseError, "Parse error reading request body");
}

// A JSON-RPC answer into `res`: a batch of calls without id has none, and
// is answered 204 without a body.
void setAnswer(http::Response& res, std::string body) {
  if (body.empty()) res.status = 204;
  res.body = std::move(body);
}

}  // namespace

RootHandler::RootHandler(const rpc::RPCHandler& rpc, const state::State& state,
                         const ServerFacts& facts)
    : rpc_(&rpc), state_(&state), status_head_(statusHead(facts)) {}

http::Response RootHandler::operator()(const http::Request& req) const {
  return *answer(req, nullptr);
}

std::optional<http::Response> RootHandler::operator()(const http::Request& req,
                                                      http::Deferral& deferral) const {
  return answer(req, &deferral);
}

std::optional<http::Response> RootHandler::answer(const http::Request& req,
                                                  http::Deferral* deferral) const {
  http::Response res;
  res.headers.reserve(3);
  res.headers.emplace_back("Access-Control-Allow-Origin", "*");
  if (req.method == "GET" && req.target == "/stats") {
    res.headers.emplace_back("Content-Type", "text/plain");
    Result<uint64_t> bytes = state_->StoredBytes();
    res.body = bytes ? "stored_bytes " + std::to_string(*bytes) + "\n"
                     : "stored_bytes unknown: " + bytes.error().message() + "\n";
    return res;
  }
  if (req.method == "GET") {
    res.headers.emplace_back("Content-Type", "text/plain");
    res.body = status_head_ + NowTimeText() + "Z\n";
    return res;
  }
  if (req.method == "OPTIONS") {
    res.status = 204;
    res.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    res.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
    return res;
  }
  res.headers.emplace_back("Content-Type", "application/json");
  if (req.body_read_failed) res.status = 413;
  if (req.method != "POST") {
    res.body = notPostAnswer();
  } else if (req.body_read_failed) {
    res.body = unreadBodyAnswer();
  } else if (!deferral) {
    setAnswer(res, rpc_->ServeJSONRPC(req.body));
  } else {
    // A later answer gets the same status and headers as this one: `res`
    // is handed on, since it is answered later only when the call below
    // gives no answer now. Each closure is called once.
    auto answer_later = [&]() -> rpc::RPCHandler::AnswerLater {
      return [resume = deferral->Later(),
              res = std::move(res)](std::function<std::string()> finish) mutable {
        resume([res = std::move(res), finish = std::move(finish)]() mutable {
          setAnswer(res, finish());
          return std::move(res);
        });
      };
    };
    std::optional<std::string> body = rpc_->ServeJSONRPC(req.body, answer_later);
    if (!body) return std::nullopt;
    setAnswer(res, std::move(*body));
  }
  return res;
}

}  // namespace quillfin::gateway
