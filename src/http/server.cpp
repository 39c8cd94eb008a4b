#include "http/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>
#include <string_view>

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

// The most bytes one read asks for.
constexpr size_t kReadChunk = 64 * 1024;

// The connection's buffer is given back after a request that needed more.
constexpr size_t kKeptBufferBytes = 64 * 1024;

// A refusal the server writes itself, before or instead of the handler.
struct Refusal {
  unsigned status;
  std::string_view text;
};

constexpr Refusal kBadRequest{400, "bad request"};
constexpr Refusal kHeaderTooLarge{431, "request header fields too large"};
constexpr Refusal kVersionNotSupported{505, "HTTP version not supported"};
constexpr Refusal kInternalError{500, "internal server error"};

// The answer to a request Beast's parser refused; `unread` is what the
// parser was given and did not consume (the request line for a bad version).
Refusal refusalFor(const beast::error_code& ec, std::string_view unread) {
  if (ec == bhttp::error::header_limit) return kHeaderTooLarge;
  if (ec == bhttp::error::bad_version) {
    // The parser takes only HTTP/1.x; a well-formed other version, such as
    // HTTP/2.0 or HTTP/0.9, is one we do not speak.
    size_t end = unread.find_first_of("\r\n");
    if (end == std::string_view::npos || unread.substr(end, 2) != "\r\n") return kBadRequest;
    std::string_view line = unread.substr(0, end);
    std::string_view version = line.substr(line.rfind(' ') + 1);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (version.size() == 8 && version.starts_with("HTTP/") && digit(version[5]) &&
        version[6] == '.' && digit(version[7]) && version != "HTTP/1.0" && version != "HTTP/1.1") {
      return kVersionNotSupported;
    }
  }
  return kBadRequest;
}

// Checks what the parser accepts but we do not: versions other than 1.0 and
// 1.1, a Content-Length given twice or as a list, and a Transfer-Encoding
// that does not end in chunked (the body's length would be unknown).
std::optional<Refusal> checkHeader(const bhttp::request_parser<bhttp::string_body>& parser) {
  const auto& message = parser.get();
  if (message.version() != 10 && message.version() != 11) return kVersionNotSupported;
  if (message.count(bhttp::field::content_length) > 1) return kBadRequest;
  auto length = message.find(bhttp::field::content_length);
  if (length != message.end()) {
    beast::string_view digits = length->value();
    if (digits.empty() || digits.find_first_not_of("0123456789") != beast::string_view::npos) {
      return kBadRequest;
    }
  }
  if (message.find(bhttp::field::transfer_encoding) != message.end() && !parser.chunked()) {
    return kBadRequest;
  }
  return std::nullopt;
}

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

// One connection: read a request, answer it, read the next. Every step runs
// on the connection's own io_context; every completion is guarded, so that
// an exception ends this connection only (logged at error level, answered
// with what still fits).
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, const Handler& handler)
      : stream_(std::move(socket)), handler_(handler) {}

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
    bool in_header = parser_ && !parser_->is_header_done();
    try {
      refuse(in_header ? kHeaderTooLarge : kInternalError);
    } catch (...) {
      abort();
    }
  }

  void startRequest() {
    parser_.emplace();
    parser_->body_limit(kMaxBodyBytes);
    parser_->header_limit(kMaxHeaderBytes);
    header_checked_ = false;
    if (buffer_.size() == 0 && buffer_.capacity() > kKeptBufferBytes) buffer_.shrink_to_fit();
    stream_.expires_after(kIdleTimeout);
    parse();
  }

  // Feeds what has been read to the parser; reads more when it needs more.
  void parse() {
    for (;;) {
      beast::error_code ec = bhttp::error::need_more;
      if (buffer_.size() > 0) {
        ec = {};
        size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (!ec && used == 0 && !parser_->is_done()) ec = bhttp::error::need_more;
      }
      if (ec == bhttp::error::need_more) return readMore();
      if (ec == bhttp::error::body_limit) return serve(/*body_read_failed=*/true);
      if (ec) {
        auto unread = buffer_.data();
        return refuse(refusalFor(ec, {static_cast<const char*>(unread.data()), unread.size()}));
      }
      if (!header_checked_ && parser_->is_header_done()) {
        header_checked_ = true;
        if (std::optional<Refusal> refusal = checkHeader(*parser_)) return refuse(*refusal);
      }
      if (parser_->is_done()) return serve(/*body_read_failed=*/false);
    }
  }

  void readMore() {
    stream_.async_read_some(buffer_.prepare(beast::read_size(buffer_, kReadChunk)),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->guarded([&] { self->onRead(ec, n); });
                            });
  }

  void onRead(beast::error_code ec, size_t n) {
    // End of stream, a reset or the time-out: nothing more will come. A
    // request cut short gets no answer, as there is no one left to read it.
    if (ec) return close();
    buffer_.commit(n);
    parse();
  }

  void serve(bool body_read_failed) {
    auto& message = parser_->get();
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
    parser_.reset();

    Response answer = handler_(req);
    req = Request();
    if (out_.capacity() > kKeptBufferBytes) out_ = std::string();
    out_.clear();
    appendAnswer(out_, answer, version, keep_alive, head);
    writing_ = true;
    stream_.expires_after(kWriteTimeout);
    asio::async_write(stream_, asio::buffer(out_),
                      [self = shared_from_this(), keep_alive, body_read_failed](beast::error_code ec,
                                                                                size_t) {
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
    parser_.reset();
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
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bool header_checked_ = false;
  bool writing_ = false;
  bool closing_ = false;
  std::string peer_ = "(unknown peer)";
  std::string out_;  // the answer being written, reused between requests
  const Handler& handler_;
};

}  // namespace

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Impl(std::vector<asio::io_context*> p, Handler h)
      : pool(std::move(p)), ioc(*pool.front()), handler(std::move(h)), acceptor(ioc) {}

  void accept() {
    asio::io_context& next = *pool[next_context++ % pool.size()];
    acceptor.async_accept(next,
                          [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                            if (ec) {
                              if (!self->acceptor.is_open()) return;
                            } else {
                              std::make_shared<Session>(std::move(socket), self->handler)->Start();
                            }
                            self->accept();
                          });
  }

  std::vector<asio::io_context*> pool;
  asio::io_context& ioc;
  Handler handler;
  tcp::acceptor acceptor;
  size_t next_context = 0;
};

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
  impl_->accept();
  return Ok();
}

void Server::Stop() {
  if (!impl_) return;
  asio::post(impl_->ioc, [impl = impl_] {
    beast::error_code ec;
    impl->acceptor.close(ec);
  });
}

}  // namespace quillfin::http
