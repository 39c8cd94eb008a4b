// The HTTP/1.1 server (Boost.Beast): accepts connections on every interface
// and hands each request to one handler function. It knows nothing of
// JSON-RPC.
//
// Connections are kept alive between requests. Request bodies above
// kMaxBodyBytes are not read: the handler is called with body_read_failed set
// and the connection is closed after the answer. A HEAD request is answered
// with the handler's headers and no body.
//
// A request that asks leave to send its body (HTTP/1.1, "Expect:
// 100-continue") gets the interim "HTTP/1.1 100 Continue" once its header is
// read and accepted, unless its body has begun to arrive already; a header
// the server refuses, or a body over the limit, gets the final answer
// instead.
//
// Requests the handler never sees, answered by the server itself (a short
// text/plain body) before it closes the connection:
//   400  malformed: bad request line or header field, bare LF line ends,
//        control bytes, a bad, negative, repeated or listed Content-Length,
//        Transfer-Encoding beside Content-Length or not ending in chunked,
//        bad chunk sizes;
//   431  a header (request line and fields) over kMaxHeaderBytes;
//   505  an HTTP version other than 1.0 and 1.1;
//   500  the handler threw (logged at error level).
// No exception leaves a connection: it is logged at error level, answered
// with what still fits, and ends that connection only.
//
// A request must arrive complete within five minutes of the previous answer
// (or of the accept); idle connections are closed after that. An answer must
// be taken within a minute. Each io_context checks its connections against
// these deadlines once a second, so a connection ends up to a second past
// its time. A request whose answer comes later has no deadline while it
// waits for it. Connections are capped below the open-file limit (the files
// free at Listen less an eighth, at least 32, kept for the store and the
// like): near the cap each new connection closes the one idle the longest;
// at the cap with none idle, new connections are closed at once (one warn
// line per spell). Out of file descriptors all the same, accepting pauses
// for 100 ms at a time (one warn line per spell) while the oldest idle
// connections are closed.
//
// Connections are spread over a pool of io_contexts, each meant to be run by
// one thread: a connection stays on one thread from accept to close, so no
// request hops between threads.
//
// Thread safety: the handler is called concurrently from every thread that
// runs one of the io_contexts, one call per connection at a time.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quillfin::http {

inline constexpr uint64_t kMaxBodyBytes = 8 * 1024 * 1024;
inline constexpr uint32_t kMaxHeaderBytes = 64 * 1024;

struct Request {
  std::string method;  // exactly as sent ("GET", "POST", ...)
  std::string target;
  std::string body;
  bool body_read_failed = false;
  // The first Accept field of a GET request, as sent; empty for other
  // methods and when there is none (no other request reads it).
  std::string accept;
};

struct Response {
  unsigned status = 200;
  // Written in this order, each name once; the server adds Connection and
  // Content-Length (none for a 204), so the handler sets neither.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using Handler = std::function<Response(const Request&)>;

// Makes the answer of a request answered later; runs on its connection's
// thread.
using Finish = std::function<Response()>;
// Hands a later answer back to its connection; called at most once, from
// any thread. The connection reads nothing more until it is answered.
using Resume = std::function<void(Finish)>;
// What a handler gets to answer a request after it has returned.
class Deferral {
 public:
  virtual Resume Later() = 0;

 protected:
  ~Deferral() = default;
};
// Answers a request now, or returns nullopt having taken deferral.Later(),
// which it then calls once to answer.
using DeferringHandler = std::function<std::optional<Response>(const Request&, Deferral&)>;

// Raises the soft limit on open files (RLIMIT_NOFILE) to the hard limit, so
// that many clients can connect at once; call before creating a Server.
// Returns the soft limit in force afterwards (unchanged when raising fails).
uint64_t RaiseOpenFileLimit();

class Server {
 public:
  // Accepts on `pool[0]` and hands connection i to pool[i % pool.size()].
  // The io_contexts must outlive the server.
  Server(std::vector<boost::asio::io_context*> pool, Handler handler);
  Server(std::vector<boost::asio::io_context*> pool, DeferringHandler handler);
  ~Server();

  // Listens on every interface (IPv6 and IPv4) at `port` and starts
  // accepting. Fails with the platform's message, e.g. "listen tcp :8090:
  // bind: Address already in use".
  [[nodiscard]] Status Listen(int64_t port);

  // Stops accepting; open connections end with the io_context.
  void Stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quillfin::http
