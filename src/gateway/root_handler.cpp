#include "gateway/root_handler.h"

#include <string_view>

#include "base/timetext.h"
#include "gateway/accept.h"
#include "gateway/explorer_files.h"
#include "gateway/rest_paths.h"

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

constexpr std::string_view kExplorerPath = "/explorer";

// The page may load only its own files and call only this server.
constexpr char kPagePolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The explorer file a GET asks for, or nullptr: the page at /explorer (and
// at / for a browser), its other files at /explorer/<name>. The query is
// not read.
const ExplorerFile* explorerFileFor(const http::Request& req, bool& by_accept) {
  std::string_view path = req.target;
  path = path.substr(0, path.find('?'));
  by_accept = false;
  if (path == "/") {
    by_accept = PrefersHTML(req.accept);
    return by_accept ? FindExplorerFile("index.html") : nullptr;
  }
  if (!path.starts_with(kExplorerPath)) return nullptr;
  path.remove_prefix(kExplorerPath.size());
  if (path.empty() || path == "/") return FindExplorerFile("index.html");
  if (path.front() != '/') return nullptr;
  return FindExplorerFile(path.substr(1));
}

}  // namespace

RootHandler::RootHandler(const rpc::RPCHandler& rpc, const state::State& state,
                         const ServerFacts& facts)
    : rpc_(&rpc), state_(&state), status_head_(statusHead(facts)) {}

http::Response RootHandler::operator()(const http::Request& req) const {
  // The optional holds a value here: answer() returns nullopt only in the branch taken with a
  // deferral.
  return *answer(req, nullptr);
}

std::optional<http::Response> RootHandler::operator()(const http::Request& req,
                                                      http::Deferral& deferral) const {
  return answer(req, &deferral);
}

void RootHandler::answerGet(const http::Request& req, http::Response& res) const {
  if (req.target == "/stats") {
    res.headers.emplace_back("Content-Type", "text/plain");
    Result<uint64_t> bytes = state_->StoredBytes();
    res.body = bytes ? "stored_bytes " + std::to_string(*bytes) + "\n"
                     : "stored_bytes unknown: " + bytes.error().message() + "\n";
    return;
  }
  bool by_accept = false;
  if (const ExplorerFile* file = explorerFileFor(req, by_accept)) {
    res.headers.emplace_back("Content-Type", file->content_type);
    res.headers.emplace_back("Cache-Control", "no-cache");
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (file->content_type.starts_with("text/html")) {
      res.headers.emplace_back("Content-Security-Policy", kPagePolicy);
    }
    // The same path answers the status text to other clients.
    if (by_accept) res.headers.emplace_back("Vary", "Accept");
    res.body = file->bytes;
    return;
  }
  const std::string_view path = std::string_view(req.target).substr(0, req.target.find('?'));
  // Browsers ask for an icon with every page: there is none, and nothing to
  // report.
  if (path == "/favicon.ico") {
    res.status = 204;
    return;
  }
  std::optional<http::Response> rest = AnswerRestPath(*state_, req.target);
  // Any other path is unknown: only "/" has the status page.
  if (!rest && path != "/") rest = RestError(404, "no such path: " + std::string(path));
  if (rest) {
    res.status = rest->status;
    for (auto& header : rest->headers) res.headers.push_back(std::move(header));
    res.body = std::move(rest->body);
    return;
  }
  res.headers.emplace_back("Content-Type", "text/plain");
  res.body = status_head_ + NowTimeText() + "Z\n";
}

std::optional<http::Response> RootHandler::answer(const http::Request& req,
                                                  http::Deferral* deferral) const {
  http::Response res;
  res.headers.reserve(3);
  res.headers.emplace_back("Access-Control-Allow-Origin", "*");
  if (req.method == "GET") {
    answerGet(req, res);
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
