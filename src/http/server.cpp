#include "http/server.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/intrusive/list.hpp>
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
// A connection's socket is bound to its io_context's own executor type: no
// type-erased executor on every step.
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Clock = std::chrono::steady_clock;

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

// How often each io_context closes the connections past their deadline.
constexpr std::chrono::seconds kSweepInterval{1};

// How long accepting pauses when the process is out of file descriptors.
constexpr std::chrono::milliseconds kAcceptPause{100};

// The most bytes one read asks for.
constexpr size_t kReadChunk = 64 * 1024;

// The fewest bytes one read asks for: room for a whole common request (a
// signed broadcast with its header is 500 bytes to a few KiB), so that it
// takes one read, not one for the first 512 bytes and another for the rest.
constexpr size_t kLeastRead = 4 * 1024;

// The connection's buffer is given back after a request that needed more.
constexpr size_t kKeptBufferBytes = 64 * 1024;

// Appends the head of the handler's answer as the bytes Beast's serializer
// writes for the same response (status line, the handler's headers in
// order, Connection as keep_alive() sets it, Content-Length as
// prepare_payload() sets it), without building a Beast message. A 204
// answer has no length. The body follows as it is, with the same send; see
// sendsBody.
void appendHead(std::string& out, const Response& answer, unsigned version, bool keep_alive) {
  bool no_content = answer.status == 204;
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
}

// Whether the answer's body is sent after its head: not for a 204 and not
// for a HEAD request (which keeps the length).
bool sendsBody(const Response& answer, bool head) { return answer.status != 204 && !head; }

class Session;

// A connection as the lists of its io_context see it.
struct LaneEntry {
  Session* session = nullptr;
  boost::intrusive::list_member_hook<> all_hook;
  boost::intrusive::list_member_hook<> idle_hook;
  // When the connection's current step (reading a request, writing an
  // answer, draining) must have ended. Written and read on the connection's
  // own thread only.
  Clock::time_point deadline = Clock::time_point::max();
  // When the connection's current idle spell began; written under the
  // lane's lock.
  Clock::time_point idle_since{};
  bool listed = false;       // guarded by Lane::mu_
  bool listed_idle = false;  // guarded by Lane::mu_
};

// The connections of one io_context: every one, for the sweep that closes
// those past their deadline, and those waiting for a new request (idle),
// oldest first, so that the oldest idle one can be closed when the process
// nears its open-file limit. A deadline is a field written per step, not a
// timer per step: the sweep runs once every kSweepInterval, so a step ends
// at most that much after its time. The lock is shared only with the
// thread that closes idle connections near the cap.
class Lane : public std::enable_shared_from_this<Lane> {
 public:
  explicit Lane(asio::io_context& ioc) : ioc_(ioc), sweep_timer_(ioc) {}

  asio::io_context& context() { return ioc_; }

  // Both on the connection's own thread.
  void Add(LaneEntry& e) {
    std::lock_guard lock(mu_);
    all_.push_back(e);
    e.listed = true;
  }
  // From any thread (the last owner of a connection may be elsewhere).
  void Remove(LaneEntry& e) {
    std::lock_guard lock(mu_);
    if (e.listed_idle) idle_.erase(idle_.iterator_to(e));
    if (e.listed) all_.erase(all_.iterator_to(e));
    e.listed_idle = e.listed = false;
  }

  // Marks the connection idle since `since` (it holds no byte of a
  // request); on its own thread.
  void MarkIdle(LaneEntry& e, Clock::time_point since) {
    std::lock_guard lock(mu_);
    if (e.listed_idle) idle_.erase(idle_.iterator_to(e));
    idle_.push_back(e);
    e.listed_idle = true;
    e.idle_since = since;
  }
  // Takes the connection off the idle list, when it is on it.
  void MarkBusy(LaneEntry& e) {
    std::lock_guard lock(mu_);
    if (!e.listed_idle) return;
    idle_.erase(idle_.iterator_to(e));
    e.listed_idle = false;
  }

  // Since when this lane's oldest idle connection waits, or nullopt.
  std::optional<Clock::time_point> OldestIdleSince() {
    std::lock_guard lock(mu_);
    if (idle_.empty()) return std::nullopt;
    return idle_.front().idle_since;
  }

  // Takes this lane's oldest idle connection that is still alive off the
  // idle list and asks it, on its own thread, to close; false when none is
  // idle.
  bool CloseOldestIdle();

  // Starts the sweep; on this lane's thread.
  void StartSweeping() { armSweep(); }
  // Stops the sweep; on this lane's thread.
  void StopSweeping() {
    stopped_ = true;
    sweep_timer_.cancel();
  }

 private:
  void armSweep() {
    if (stopped_) return;
    sweep_timer_.expires_after(kSweepInterval);
    sweep_timer_.async_wait([self = shared_from_this()](const beast::error_code& ec) {
      if (ec) return;
      self->sweep();
      self->armSweep();
    });
  }

  // Closes every connection past its deadline.
  void sweep();

  using allList = boost::intrusive::list<
      LaneEntry, boost::intrusive::member_hook<LaneEntry, boost::intrusive::list_member_hook<>,
                                               &LaneEntry::all_hook>>;
  using idleList = boost::intrusive::list<
      LaneEntry, boost::intrusive::member_hook<LaneEntry, boost::intrusive::list_member_hook<>,
                                               &LaneEntry::idle_hook>>;

  asio::io_context& ioc_;
  std::mutex mu_;
  allList all_;
  idleList idle_;  // oldest first
  asio::steady_timer sweep_timer_;
  bool stopped_ = false;  // on this lane's thread
};

// The open connections of one server, over every lane. Shared by every
// thread.
class Connections {
 public:
  explicit Connections(std::vector<std::shared_ptr<Lane>> lanes) : lanes_(std::move(lanes)) {}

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

  const std::vector<std::shared_ptr<Lane>>& lanes() const { return lanes_; }

  // Asks the connection idle the longest, over every lane, to close; false
  // when none is idle.
  bool CloseOldestIdle() {
    for (;;) {
      Lane* oldest = nullptr;
      Clock::time_point since{};
      for (const std::shared_ptr<Lane>& lane : lanes_) {
        std::optional<Clock::time_point> t = lane->OldestIdleSince();
        if (t && (!oldest || *t < since)) {
          oldest = lane.get();
          since = *t;
        }
      }
      if (!oldest) return false;
      if (oldest->CloseOldestIdle()) return true;
    }
  }

 private:
  const std::vector<std::shared_ptr<Lane>> lanes_;
  std::atomic<size_t> open_{0};
  // Set before the first accept, read-only afterwards.
  size_t soft_cap_ = SIZE_MAX;
  size_t hard_cap_ = SIZE_MAX;
};

// One connection: read a request, answer it, read the next. Every step runs
// on the connection's own io_context; every completion is guarded, so that
// an exception ends this connection only (logged at error level, answered
// with what still fits).
class Session final : public std::enable_shared_from_this<Session>, public Deferral {
 public:
  Session(Socket&& socket, const DeferringHandler& handler,
          std::shared_ptr<Connections> connections, std::shared_ptr<Lane> lane)
      : socket_(std::move(socket)),
        handler_(handler),
        connections_(std::move(connections)),
        lane_(std::move(lane)) {
    entry_.session = this;
    connections_->Opened();
  }

  ~Session() {
    lane_->Remove(entry_);
    connections_->Closed();
  }

  // Closes the connection if it is still in the idle spell that began at
  // `since`. Runs on the connection's own thread.
  void CloseIfIdle(Clock::time_point since) {
    if (awaiting_request_ && entry_.idle_since == since && buffer_.size() == 0) abort();
  }

  // Closes the connection if its current step is past its deadline. Runs on
  // the connection's own thread.
  void ExpireIfLate(Clock::time_point now) {
    if (entry_.deadline <= now) abort();
  }

  Executor executor() { return socket_.get_executor(); }

  void Start() {
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] {
      self->guarded([&] {
        beast::error_code ec;
        self->socket_.set_option(tcp::no_delay(true), ec);
        auto endpoint = self->socket_.remote_endpoint(ec);
        if (!ec) {
          self->peer_ = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
        }
        self->lane_->Add(self->entry_);
        self->startRequest();
      });
    });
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
    // The only exceptions reading throws are for memory; anything after the
    // header is ours.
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
    Clock::time_point now = Clock::now();
    request_deadline_ = now + kIdleTimeout;
    entry_.deadline = request_deadline_;
    awaiting_request_ = buffer_.size() == 0;
    if (awaiting_request_) lane_->MarkIdle(entry_, now);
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
      case RequestReader::Step::kBodyTooLarge:
        return serve();
      case RequestReader::Step::kRefused:
        return refuse(reader_.refusal());
    }
  }

  // What the next read asks for: as Beast sizes it, but enough that the
  // buffer holds at least kLeastRead bytes.
  size_t readSize() {
    size_t held = buffer_.size();
    return std::max(beast::read_size(buffer_, kReadChunk), kLeastRead - std::min(held, kLeastRead));
  }

  void readMore() {
    socket_.async_read_some(buffer_.prepare(readSize()),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->guarded([&] { self->onRead(ec, n); });
                            });
  }

  // The client waits for leave to send the body: give it, then read on
  // under the request's own deadline.
  void sendContinue() {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    writing_ = true;
    entry_.deadline = Clock::now() + kWriteTimeout;
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        self->guarded([&] {
                          self->writing_ = false;
                          if (ec) return self->close();
                          self->entry_.deadline = self->request_deadline_;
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
      lane_->MarkBusy(entry_);
    }
    parse();
  }

  void serve() {
    // The request is read whole: its own deadline no longer applies while
    // it is answered (a later answer may come after it), only the write's.
    entry_.deadline = Clock::time_point::max();
    std::optional<Response> answer = handler_(reader_.request(), *this);
    if (answer) sendAnswer(std::move(*answer));
  }

  // A request answered later is answered from a fresh completion on this
  // connection's thread.
  Resume Later() override {
    // Called once: the session is handed on to the completion, not kept.
    return [self = shared_from_this()](Finish finish) mutable {
      Executor on = self->executor();
      asio::post(on, [self = std::move(self), finish = std::move(finish)] {
        self->guarded([&] { self->sendAnswer(finish()); });
      });
    };
  }

  void sendAnswer(Response answer) {
    Request& req = reader_.request();
    bool body_read_failed = req.body_read_failed;
    bool head = reader_.is_head();
    // After a body that was not read, the connection cannot carry another
    // request: answer once, then drop it.
    bool keep_alive = reader_.keep_alive() && !body_read_failed;
    unsigned version = reader_.version();

    answer_ = std::move(answer);
    bool large = req.body.size() >= kLargeRequestBytes || answer_.body.size() >= kLargeRequestBytes;
    if (large) req.body = std::string();
    out_.clear();
    appendHead(out_, answer_, version, keep_alive);
    if (!sendsBody(answer_, head)) answer_.body = std::string();
    // What a large request took is free again now: give it back rather than
    // keep this thread's arena at its peak.
    if (large) ReturnFreeMemory();
    writeAnswer(keep_alive, body_read_failed);
  }

  // Writes the answer's head and body with one send (two buffers).
  void writeAnswer(bool keep_alive, bool body_read_failed) {
    writing_ = true;
    entry_.deadline = Clock::now() + kWriteTimeout;
    const std::array<asio::const_buffer, 2> answer{asio::buffer(out_), asio::buffer(answer_.body)};
    asio::async_write(
        socket_, answer,
        [self = shared_from_this(), keep_alive, body_read_failed](beast::error_code ec, size_t) {
          self->guarded([&] { self->answered(ec, keep_alive, body_read_failed); });
        });
  }

  // What follows an answer.
  void answered(beast::error_code ec, bool keep_alive, bool body_read_failed) {
    writing_ = false;
    answer_ = Response();
    if (out_.capacity() > kKeptBufferBytes) out_ = std::string();
    if (ec) return close();
    if (body_read_failed) return drainAndClose();
    if (!keep_alive) return close();
    startRequest();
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
    writing_ = true;
    entry_.deadline = Clock::now() + kWriteTimeout;
    bhttp::async_write(socket_, *res,
                       [self = shared_from_this(), res](beast::error_code ec, size_t) {
                         self->guarded([&] {
                           self->writing_ = false;
                           if (ec) return self->close();
                           self->drainAndClose();
                         });
                       });
  }

  // Stops sending and reads what the client still sends (for a short while),
  // so that it gets to read our answer instead of a connection reset.
  void drainAndClose() {
    close();
    buffer_.clear();
    entry_.deadline = Clock::now() + kDrainTimeout;
    drainMore();
  }

  void drainMore() {
    socket_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (!ec) self->drainMore();
                            });
  }

  void close() {
    closing_ = true;
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
  }

  // Drops the connection at once, whatever is in flight.
  void abort() {
    closing_ = true;
    beast::error_code ec;
    socket_.close(ec);
  }

  Socket socket_;
  beast::flat_buffer buffer_;
  RequestReader reader_;
  bool writing_ = false;
  bool closing_ = false;
  std::string peer_ = "(unknown peer)";
  std::string out_;  // the head of the answer being written, reused
  Response answer_;  // the answer being written
  // When the request being read must be complete.
  Clock::time_point request_deadline_;
  const DeferringHandler& handler_;
  std::shared_ptr<Connections> connections_;
  std::shared_ptr<Lane> lane_;
  LaneEntry entry_;
  // Between an answer (or the accept) and the first byte of the next request.
  bool awaiting_request_ = false;
};

bool Lane::CloseOldestIdle() {
  std::shared_ptr<Session> oldest;
  Clock::time_point since{};
  {
    std::lock_guard lock(mu_);
    while (!idle_.empty() && !oldest) {
      LaneEntry& e = idle_.front();
      idle_.pop_front();
      e.listed_idle = false;
      // A session whose last owner is gone is closing already.
      oldest = e.session->weak_from_this().lock();
      if (oldest) since = e.idle_since;
    }
  }
  if (!oldest) return false;
  asio::post(oldest->executor(), [oldest, since] { oldest->CloseIfIdle(since); });
  return true;
}

void Lane::sweep() {
  Clock::time_point now = Clock::now();
  std::vector<std::shared_ptr<Session>> late;
  {
    std::lock_guard lock(mu_);
    for (LaneEntry& e : all_) {
      if (e.deadline > now) continue;
      if (std::shared_ptr<Session> s = e.session->weak_from_this().lock()) {
        late.push_back(std::move(s));
      }
    }
  }
  for (const std::shared_ptr<Session>& s : late) s->ExpireIfLate(now);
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
  Impl(std::vector<asio::io_context*> p, DeferringHandler h)
      : pool(std::move(p)),
        ioc(*pool.front()),
        handler(std::move(h)),
        acceptor(ioc),
        pause(ioc),
        connections(std::make_shared<Connections>(lanesOf(pool))) {}

  static std::vector<std::shared_ptr<Lane>> lanesOf(const std::vector<asio::io_context*>& pool) {
    std::vector<std::shared_ptr<Lane>> lanes;
    for (asio::io_context* c : pool) lanes.push_back(std::make_shared<Lane>(*c));
    return lanes;
  }

  void startSweeping() {
    for (const std::shared_ptr<Lane>& lane : connections->lanes()) {
      asio::post(lane->context(), [lane] { lane->StartSweeping(); });
    }
  }

  void stopSweeping() {
    for (const std::shared_ptr<Lane>& lane : connections->lanes()) {
      asio::post(lane->context(), [lane] { lane->StopSweeping(); });
    }
  }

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
    size_t lane = next_context++ % pool.size();
    peer.emplace(pool[lane]->get_executor());
    acceptor.async_accept(*peer, [self = shared_from_this(), lane](beast::error_code ec) {
      if (!self->acceptor.is_open()) return;
      if (ec == asio::error::no_descriptors ||
          ec == boost::system::errc::too_many_files_open_in_system) {
        return self->pauseAccepting(ec);
      }
      if (!ec) {
        self->out_of_files = false;
        if (self->admit()) {
          std::make_shared<Session>(std::move(*self->peer), self->handler, self->connections,
                                    self->connections->lanes()[lane])
              ->Start();
        } else {
          beast::error_code close_ec;
          self->peer->close(close_ec);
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
  DeferringHandler handler;
  tcp::acceptor acceptor;
  std::optional<Socket> peer;  // the socket the pending accept fills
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
    : Server(std::move(pool),
             DeferringHandler([handler = std::move(handler)](const Request& req, Deferral&) {
               return std::optional<Response>(handler(req));
             })) {}

Server::Server(std::vector<asio::io_context*> pool, DeferringHandler handler)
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
  impl_->startSweeping();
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
  impl_->stopSweeping();
}

}  // namespace quillfin::http
