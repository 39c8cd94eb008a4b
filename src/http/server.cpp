#include "http/server.h"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>

namespace quillfin::http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Idle connections are closed after this long without a complete request:
// long enough for any test suite that keeps a connection between phases,
// short enough that abandoned or half-open clients do not pile up.
constexpr std::chrono::seconds kIdleTimeout{3600};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, const Handler& handler)
      : stream_(std::move(socket)), handler_(handler) {}

  void Start() {
    beast::error_code ec;
    stream_.socket().set_option(tcp::no_delay(true), ec);
    asio::dispatch(stream_.get_executor(),
                   beast::bind_front_handler(&Session::read, shared_from_this()));
  }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(kMaxBodyBytes);
    parser_->header_limit(1024 * 1024);
    stream_.expires_after(kIdleTimeout);
    bhttp::async_read(stream_, buffer_, *parser_,
                      beast::bind_front_handler(&Session::onRead, shared_from_this()));
  }

  void onRead(beast::error_code ec, std::size_t) {
    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof) return close();
    Request req;
    bool close_after = false;
    if (ec == bhttp::error::body_limit) {
      // The body cannot be read; answer once, then drop the connection.
      req.body_read_failed = true;
      close_after = true;
    } else if (ec) {
      return close();
    }
    const auto& message = parser_->get();
    req.method = std::string(message.method_string());
    req.target = std::string(message.target());
    if (!req.body_read_failed) req.body = message.body();
    bool head = message.method() == bhttp::verb::head;
    bool keep_alive = message.keep_alive() && !close_after;
    unsigned version = message.version();

    Response answer = handler_(req);
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>(
        static_cast<bhttp::status>(answer.status), version);
    for (auto& [name, value] : answer.headers) res->set(name, value);
    res->keep_alive(keep_alive);
    if (answer.status == 204) {
      res->body().clear();
    } else {
      res->body() = std::move(answer.body);
      res->prepare_payload();
      if (head) res->body().clear();
    }
    bhttp::async_write(
        stream_, *res,
        [self = shared_from_this(), res, close_after](beast::error_code wec, std::size_t) {
          if (wec) return self->close();
          if (close_after) return self->drainAndClose();
          if (!res->keep_alive()) return self->close();
          self->read();
        });
  }

  // After refusing a request whose body was not read, stop sending and read
  // the rest of what the client sends (for a short while), so that it gets to
  // read our answer instead of a connection reset.
  void drainAndClose() {
    close();
    stream_.expires_after(std::chrono::seconds(10));
    drainMore();
  }

  void drainMore() {
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (!ec) self->drainMore();
                            });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  const Handler& handler_;
  std::array<char, 64 * 1024> drain_;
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
