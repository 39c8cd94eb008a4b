#include "http/server.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/memory.h"
#include "http/request_reader.h"
#include "log/log.h"

namespace quillfin::http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A complete request must arrive within this time, counted from the end of
// the previous answer: long enough for a test suite that keeps a connection
// between phases, short enough that abandoned or half-open clients do not
// pile up.
constexpr std::chrono::seconds kIdleTimeout{300};

// An answer must be taken by the client within this time.
constexpr std::chrono::seconds kWriteTimeout{60};

// After refusing a request, the rest of what the client sends is read and
// dropped for this long, so that it reads the answer instead of a reset.
constexpr std::chrono::seconds kDrainTimeout{10};

// How long accepting pauses when the process is out of file descriptors.
constexpr std::chrono::milliseconds kAcceptPause{100};

// The most bytes one read asks for.
constexpr size_t kReadChunk = 64 * 1024;

// The connection's buffer is given back after a request that needed more.
constexpr size_t kKeptBufferBytes = 64 * 1024;

// Appends the handler's answer as the bytes Beast's serializer writes for the
// same response (status line, the handler's headers in order, Connection as
// keep_alive() sets it, Content-Length as prepare_payload() sets it), without
// building a Beast message: the answer is one buffer, written with one send.
// A 204 answer has no body and no length; a HEAD answer keeps the length and
// drops the body.
void appendAnswer(std::string& out, const Response& answer, unsigned version, bool keep_alive,
                  bool head) {
  bool no_content = answer.status == 204;
  out.reserve(answer.body.size() + 160);
  out.append(version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  out.append(std::to_string(answer.status)).push_back(' ');
  beast::string_view reason = bhttp::obsolete_reason(static_cast<bhttp::status>(answer.status));
  out.append(reason.data(), reason.size()).append("\r\n");
  for (const auto& [name, value] : answer.headers) {
    out.append(name).append(": ").append(value).append("\r\n");
  }
  if (version == 10 && keep_alive) out.append("Connection: keep-alive\r\n");
  if (version != 10 && !keep_alive) out.append("Connection: close\r\n");
  if (!no_content) {
    out.append("Content-Length: ").append(std::to_string(answer.body.size())).append("\r\n");
  }
  out.append("\r\n");
  if (!no_content && !head) out.append(answer.body);
}

class Session;

// The open connections of one server, and those of them that wait for a new
// request (idle), oldest first, so that the oldest idle one can be closed
// when the process nears its open-file limit. Shared by every thread.
class Connections {
 public:
  // From `soft_cap` open connections on, each new one closes the oldest idle
  // one; at `hard_cap` a new one is closed at once when none is idle.
  void SetCaps(size_t soft_cap, size_t hard_cap) {
    soft_cap_ = soft_cap;
    hard_cap_ = hard_cap;
  }
  size_t soft_cap() const { return soft_cap_; }
  size_t hard_cap() const { return hard_cap_; }

  void Opened() { open_.fetch_add(1, std::memory_order_relaxed); }
  void Closed() { open_.fetch_sub(1, std::memory_order_relaxed); }
  size_t Open() const { return open_.load(std::memory_order_relaxed); }

  // Marks `s` idle (it holds no byte of a request) and numbers this idle
  // spell in its idle_spell_. Called on the session's thread.
  void MarkIdle(Session* s);
  // Takes `s` off the idle list, when it is on it.
  void MarkBusy(Session* s);
  // Asks the session idle the longest to close; false when none is idle.
  bool CloseOldestIdle();

 private:
  std::mutex mu_;
  std::list<Session*> idle_;  // oldest first
  uint64_t spells_ = 0;
  std::atomic<size_t> open_{0};
  // Set before the first accept, read-only afterwards.
  size_t soft_cap_ = SIZE_MAX;
  size_t hard_cap_ = SIZE_MAX;
};

// One connection: read a request, answer it, read the next. Every step runs
// on the connection's own io_context; every completion is guarded, so that
// an exception ends this connection only (logged at error level, answered
// with what still fits).
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, const Handler& handler, std::shared_ptr<Connections> connections)
      : stream_(std::move(socket)), handler_(handler), connections_(std::move(connections)) {
    connections_->Opened();
  }

  ~Session() {
    connections_->MarkBusy(this);
    connections_->Closed();
  }

  // Closes the connection if it is still in the idle spell `spell`. Runs on
  // the connection's own thread.
  void CloseIfIdle(uint64_t spell) {
    if (awaiting_request_ && idle_spell_ == spell && buffer_.size() == 0) abort();
  }

  auto executor() { return stream_.get_executor(); }

  void Start() {
    beast::error_code ec;
    stream_.socket().set_option(tcp::no_delay(true), ec);
    auto endpoint = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
    asio::dispatch(stream_.get_executor(),
                   [self = shared_from_this()] { self->guarded([&] { self->startRequest(); }); });
  }

 private:
  // Runs one step; an exception it throws ends the connection.
  template <class Step>
  void guarded(Step&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      failed(e.what());
    } catch (...) {
      failed("unknown exception");
    }
  }

  void failed(std::string_view what) {
    log::Error("HTTP connection {}: {}; closing it", peer_, what);
    if (writing_ || closing_) return abort();
    // The only exception the parser throws is for a header field too large
    // for its table; anything after the header is ours.
    bool in_header = reader_.InHeader();
    try {
      refuse(in_header ? kHeaderTooLarge : kInternalError);
    } catch (...) {
      abort();
    }
  }

  void startRequest() {
    reader_.Start();
    if (buffer_.size() == 0 && buffer_.capacity() > kKeptBufferBytes) buffer_.shrink_to_fit();
    request_deadline_ = std::chrono::steady_clock::now() + kIdleTimeout;
    stream_.expires_at(request_deadline_);
    awaiting_request_ = buffer_.size() == 0;
    if (awaiting_request_) connections_->MarkIdle(this);
    parse();
  }

  // Feeds what has been read to the reader; reads more when it needs more.
  void parse() {
    switch (reader_.Feed(buffer_)) {
      case RequestReader::Step::kNeedMore:
        return readMore();
      case RequestReader::Step::kContinue:
        return sendContinue();
      case RequestReader::Step::kRequest:
        return serve(/*body_read_failed=*/false);
      case RequestReader::Step::kBodyTooLarge:
        return serve(/*body_read_failed=*/true);
      case RequestReader::Step::kRefused:
        return refuse(reader_.refusal());
    }
  }

  void readMore() {
    stream_.async_read_some(buffer_.prepare(beast::read_size(buffer_, kReadChunk)),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->guarded([&] { self->onRead(ec, n); });
                            });
  }

  // The client waits for leave to send the body: give it, then read on
  // under the request's own deadline.
  void sendContinue() {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    writing_ = true;
    stream_.expires_after(kWriteTimeout);
    asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        self->guarded([&] {
                          self->writing_ = false;
                          if (ec) return self->close();
                          self->stream_.expires_at(self->request_deadline_);
                          self->parse();
                        });
                      });
  }

  void onRead(beast::error_code ec, size_t n) {
    // End of stream, a reset or the time-out: nothing more will come. A
    // request cut short gets no answer, as there is no one left to read it.
    if (ec) return close();
    buffer_.commit(n);
    if (awaiting_request_) {
      awaiting_request_ = false;
      connections_->MarkBusy(this);
    }
    parse();
  }

  void serve(bool body_read_failed) {
    auto& message = reader_.message();
    Request req;
    req.method = std::string(message.method_string());
    req.target = std::string(message.target());
    req.body_read_failed = body_read_failed;
    if (!body_read_failed) req.body = std::move(message.body());
    bool head = message.method() == bhttp::verb::head;
    // After a body that was not read, the connection cannot carry another
    // request: answer once, then drop it.
    bool keep_alive = message.keep_alive() && !body_read_failed;
    unsigned version = message.version();

    Response answer = handler_(req);
    bool large = req.body.size() >= kLargeRequestBytes || answer.body.size() >= kLargeRequestBytes;
    req = Request();
    if (out_.capacity() > kKeptBufferBytes) out_ = std::string();
    out_.clear();
    appendAnswer(out_, answer, version, keep_alive, head);
    answer = Response();
    // What a large request took is free again now (the answer is one
    // buffer): give it back rather than keep this thread's arena at its peak.
    if (large) ReturnFreeMemory();
    writing_ = true;
    stream_.expires_after(kWriteTimeout);
    asio::async_write(
        stream_, asio::buffer(out_),
        [self = shared_from_this(), keep_alive, body_read_failed](beast::error_code ec, size_t) {
          self->guarded([&] {
            self->writing_ = false;
            if (ec) return self->close();
            if (body_read_failed) return self->drainAndClose();
            if (!keep_alive) return self->close();
            self->startRequest();
          });
        });
  }

  // Answers with `refusal` and closes the connection.
  void refuse(const Refusal& refusal) {
    reader_.Start();
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>(
        static_cast<bhttp::status>(refusal.status), 11);
    res->set(bhttp::field::content_type, "text/plain");
    res->keep_alive(false);
    res->body() = std::string(refusal.text) + "\n";
    res->prepare_payload();
    write(std::move(res), /*then_close=*/true);
  }

  void write(std::shared_ptr<bhttp::response<bhttp::string_body>> res, bool then_close) {
    writing_ = true;
    stream_.expires_after(kWriteTimeout);
    bhttp::async_write(stream_, *res,
                       [self = shared_from_this(), res, then_close](beast::error_code ec, size_t) {
                         self->guarded([&] {
                           self->writing_ = false;
                           if (ec) return self->close();
                           if (then_close) return self->drainAndClose();
                           if (!res->keep_alive()) return self->close();
                           self->startRequest();
                         });
                       });
  }

  // Stops sending and reads what the client still sends (for a short while),
  // so that it gets to read our answer instead of a connection reset.
  void drainAndClose() {
    close();
    buffer_.clear();
    stream_.expires_after(kDrainTimeout);
    drainMore();
  }

  void drainMore() {
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (!ec) self->drainMore();
                            });
  }

  void close() {
    closing_ = true;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  // Drops the connection at once, whatever is in flight.
  void abort() {
    closing_ = true;
    beast::error_code ec;
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  RequestReader reader_;
  bool writing_ = false;
  bool closing_ = false;
  std::string peer_ = "(unknown peer)";
  std::string out_;  // the answer being written, reused between requests
  // When the request being read must be complete.
  std::chrono::steady_clock::time_point request_deadline_;
  const Handler& handler_;
  std::shared_ptr<Connections> connections_;
  // Between an answer (or the accept) and the first byte of the next request.
  bool awaiting_request_ = false;

  friend class Connections;
  // Written under Connections::mu_ on this session's thread; read there, or
  // under the lock.
  uint64_t idle_spell_ = 0;
  bool listed_idle_ = false;                  // guarded by Connections::mu_
  std::list<Session*>::iterator idle_entry_;  // guarded by Connections::mu_
};

void Connections::MarkIdle(Session* s) {
  std::lock_guard lock(mu_);
  if (s->listed_idle_) idle_.erase(s->idle_entry_);
  s->idle_entry_ = idle_.insert(idle_.end(), s);
  s->listed_idle_ = true;
  s->idle_spell_ = ++spells_;
}

void Connections::MarkBusy(Session* s) {
  std::lock_guard lock(mu_);
  if (!s->listed_idle_) return;
  idle_.erase(s->idle_entry_);
  s->listed_idle_ = false;
}

bool Connections::CloseOldestIdle() {
  std::shared_ptr<Session> oldest;
  uint64_t spell = 0;
  {
    std::lock_guard lock(mu_);
    while (!idle_.empty() && !oldest) {
      Session* s = idle_.front();
      idle_.pop_front();
      s->listed_idle_ = false;
      // A session whose last owner is gone is closing already.
      oldest = s->weak_from_this().lock();
      if (oldest) spell = s->idle_spell_;
    }
  }
  if (!oldest) return false;
  asio::post(oldest->executor(), [oldest, spell] { oldest->CloseIfIdle(spell); });
  return true;
}

// The file descriptors this process has open now.
size_t openFiles() {
  std::error_code ec;
  size_t n = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++n;
  }
  return n;
}

}  // namespace

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Impl(std::vector<asio::io_context*> p, Handler h)
      : pool(std::move(p)),
        ioc(*pool.front()),
        handler(std::move(h)),
        acceptor(ioc),
        pause(ioc),
        connections(std::make_shared<Connections>()) {}

  // Sizes the connection caps from the open-file limit and the files open
  // now, keeping a reserve for the store's files and the like.
  void sizeCaps() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    size_t files = static_cast<size_t>(limit.rlim_cur);
    // An io_context opens its epoll, event and timer descriptors when first
    // used, which for most of the pool is later than now.
    size_t used = openFiles() + 3 * pool.size();
    size_t room = files > used ? files - used : 0;
    size_t hard = room - std::min(room, std::max<size_t>(32, room / 8));
    size_t soft = hard - std::min(hard, std::max<size_t>(16, hard / 16));
    connections->SetCaps(std::max<size_t>(soft, 1), std::max<size_t>(hard, 1));
    log::Debug("HTTP server: at most {} connections ({} open files of {} in use)",
               connections->hard_cap(), used, files);
  }

  void accept() {
    asio::io_context& next = *pool[next_context++ % pool.size()];
    acceptor.async_accept(next, [self = shared_from_this()](beast::error_code ec,
                                                            tcp::socket socket) {
      if (!self->acceptor.is_open()) return;
      if (ec == asio::error::no_descriptors ||
          ec == boost::system::errc::too_many_files_open_in_system) {
        return self->pauseAccepting(ec);
      }
      if (!ec) {
        self->out_of_files = false;
        if (self->admit()) {
          std::make_shared<Session>(std::move(socket), self->handler, self->connections)->Start();
        } else {
          beast::error_code close_ec;
          socket.close(close_ec);
        }
      }
      self->accept();
    });
  }

  // Whether a connection just accepted may stay. Near the cap the oldest
  // idle connection gives way; at the cap with none idle, the new one is
  // refused (one warn line per spell), so that connections never take the
  // files the store needs.
  bool admit() {
    size_t open = connections->Open();
    if (open < connections->soft_cap()) {
      at_capacity = false;
      return true;
    }
    if (connections->CloseOldestIdle() || open < connections->hard_cap()) return true;
    if (!at_capacity) {
      at_capacity = true;
      log::Warn(
          "HTTP server: {} connections open, the most the open-file limit allows; closing new "
          "ones until some end",
          open);
    }
    return false;
  }

  // Out of file descriptors: the pending connection stays in the backlog, so
  // accepting again at once would spin. Close the oldest idle connection and
  // wait a moment; say so once per spell.
  void pauseAccepting(const beast::error_code& ec) {
    if (!out_of_files) {
      out_of_files = true;
      log::Warn("HTTP server: cannot accept connections: {}; closing idle ones and retrying",
                ec.message());
    }
    connections->CloseOldestIdle();
    pause.expires_after(kAcceptPause);
    pause.async_wait([self = shared_from_this()](beast::error_code wait_ec) {
      if (wait_ec || !self->acceptor.is_open()) return;
      self->accept();
    });
  }

  std::vector<asio::io_context*> pool;
  asio::io_context& ioc;
  Handler handler;
  tcp::acceptor acceptor;
  asio::steady_timer pause;
  std::shared_ptr<Connections> connections;
  size_t next_context = 0;
  bool out_of_files = false;
  bool at_capacity = false;
};

uint64_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // An unlimited hard limit still cannot be passed as the soft one: the
    // kernel caps open files at fs.nr_open.
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0 && limit.rlim_max == RLIM_INFINITY) {
      raised.rlim_cur = 1u << 20;
      if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) raised.rlim_cur = limit.rlim_cur;
    }
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<uint64_t>(limit.rlim_cur);
}

Server::Server(std::vector<asio::io_context*> pool, Handler handler)
    : impl_(std::make_shared<Impl>(std::move(pool), std::move(handler))) {}

Server::~Server() { Stop(); }

Status Server::Listen(int64_t port) {
  std::string where = "listen tcp :" + std::to_string(port);
  if (port < 0 || port > 65535) return Fail(where + ": invalid port");
  auto try_listen = [&](const tcp::endpoint& endpoint) -> beast::error_code {
    beast::error_code ec;
    tcp::acceptor& a = impl_->acceptor;
    if (a.is_open()) a.close(ec);
    a.open(endpoint.protocol(), ec);
    if (ec) return ec;
    if (endpoint.protocol() == tcp::v6()) a.set_option(asio::ip::v6_only(false), ec);
    a.set_option(asio::socket_base::reuse_address(true), ec);
    a.bind(endpoint, ec);
    if (ec) return ec;
    a.listen(asio::socket_base::max_listen_connections, ec);
    return ec;
  };
  beast::error_code ec = try_listen(tcp::endpoint(tcp::v6(), static_cast<uint16_t>(port)));
  if (ec == asio::error::address_family_not_supported ||
      ec == boost::system::errc::address_not_available) {
    ec = try_listen(tcp::endpoint(tcp::v4(), static_cast<uint16_t>(port)));
  }
  if (ec) return Fail(where + ": bind: " + ec.message());
  impl_->sizeCaps();
  impl_->accept();
  return Ok();
}

void Server::Stop() {
  if (!impl_) return;
  asio::post(impl_->ioc, [impl = impl_] {
    beast::error_code ec;
    impl->acceptor.close(ec);
    impl->pause.cancel();
  });
}

}  // namespace quillfin::http
