// The HTTP-facing root handler: what each HTTP request gets, before and
// around the JSON-RPC endpoint. Every path is the same endpoint:
//   GET /stats     text/plain "stored_bytes <n>\n", the store's key and value
//                  bytes (walks the whole store: for benchmarks, not polling)
//   GET /explorer  the explorer, an HTML page that shows the chain through
//                  this server's JSON-RPC API (no-cache; its own files only,
//                  by Content-Security-Policy); its scripts and style sheet
//                  at /explorer/<name> (gateway/explorer_files.h)
//   GET /          the same page when the Accept field prefers text/html to
//                  text/plain (a browser; Vary: Accept), else the status page
//                  (below)
//   GET /favicon.ico  204, no icon
//   GET /hafah-api/..., /hivemind-api/...  the account-history REST paths
//                  (gateway/rest_paths.h)
//   GET (any other path) 404, application/json {code, details, hint,
//                  message}
//   OPTIONS        204, the CORS preflight answer (methods GET, POST,
//                  OPTIONS; header Content-Type)
//   POST           the JSON-RPC answer, application/json (204 without a
//                  body for a batch of calls without id, which has none)
//   any other verb application/json -32600 "Invalid Request Method (POST
//                  required)"
// The status page, text/plain: the banner, the store mode, the port and the
// time now.
// Every answer carries Access-Control-Allow-Origin: *, so browser front ends
// served from another origin may call it. A body too large to read is
// answered under 413, with -32700 "Parse error reading request body" for a
// POST.
//
// Thread safety: operator() may be called from any number of threads at
// once; the handler only reads its own members. A later answer's Finish
// runs on the connection's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/server.h"
#include "rpc/endpoint.h"
#include "state/state.h"

namespace quillfin::gateway {

// What the status page tells of the running server.
struct ServerFacts {
  std::string db_path;  // empty: the in-memory store
  int64_t port = 0;
};

class RootHandler {
 public:
  // `rpc` and `state` must outlive the handler and every copy of it.
  RootHandler(const rpc::RPCHandler& rpc, const state::State& state, const ServerFacts& facts);

  http::Response operator()(const http::Request& req) const;
  // The same answers; a JSON-RPC call that waits for the store to write (a
  // broadcast) is answered later through `deferral`, and nullopt now.
  std::optional<http::Response> operator()(const http::Request& req,
                                           http::Deferral& deferral) const;

 private:
  std::optional<http::Response> answer(const http::Request& req, http::Deferral* deferral) const;
  void answerGet(const http::Request& req, http::Response& res) const;

  const rpc::RPCHandler* rpc_;
  const state::State* state_;
  std::string status_head_;  // the status page up to its time
};

}  // namespace quillfin::gateway
