// The HTTP server in-process, with handlers that misbehave: an exception in
// one request ends that connection with a 500 and the server goes on.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "http/server.h"

namespace quillfin::http {
namespace {

namespace asio = boost::asio;

int freePort() {
  asio::io_context ioc;
  asio::ip::tcp::acceptor a(ioc, {asio::ip::tcp::v4(), 0});
  return a.local_endpoint().port();
}

// Sends `bytes` and reads until the server closes the connection.
std::string sendAndRead(int port, const std::string& bytes) {
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  if (ec) return "<connect: " + ec.message() + ">";
  asio::write(socket, asio::buffer(bytes), ec);
  struct timeval tv {
    10, 0
  };
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string text;
  char chunk[4096];
  for (;;) {
    size_t n = socket.read_some(asio::buffer(chunk), ec);
    text.append(chunk, n);
    if (ec) break;
  }
  return text;
}

TEST(HttpServer, HandlerExceptionEndsOnlyItsConnection) {
  asio::io_context ioc(1);
  auto work = asio::make_work_guard(ioc);
  Server server({&ioc}, [](const Request& req) -> Response {
    if (req.body == "throw") throw std::runtime_error("handler failed");
    if (req.body == "throw-int") throw 7;
    return Response{200, {}, "fine:" + req.body};
  });
  int port = 0;
  for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
    int candidate = freePort();
    if (server.Listen(candidate)) port = candidate;
  }
  ASSERT_NE(port, 0);
  std::thread runner([&] { ioc.run(); });

  auto post = [](const std::string& body) {
    return "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  for (const char* body : {"throw", "throw-int"}) {
    SCOPED_TRACE(body);
    // A request after the failing one on the same connection is not served.
    std::string reply = sendAndRead(port, post(body) + post("after"));
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 500 ")) << reply;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("fine:after"), std::string::npos) << reply;
  }
  std::string ok =
      sendAndRead(port, "POST / HTTP/1.1\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_TRUE(ok.starts_with("HTTP/1.1 200 ")) << ok;
  EXPECT_NE(ok.find("fine:ok"), std::string::npos) << ok;

  server.Stop();
  work.reset();
  ioc.stop();
  runner.join();
}

}  // namespace
}  // namespace quillfin::http
