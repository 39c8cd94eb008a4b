// The HTTP server in-process, with handlers that misbehave: an exception in
// one request ends that connection with a 500 and the server goes on.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/server.h"

namespace quillfin::http {
namespace {

namespace asio = boost::asio;

int freePort() {
  asio::io_context ioc;
  asio::ip::tcp::acceptor a(ioc, {asio::ip::tcp::v4(), 0});
  return a.local_endpoint().port();
}

// Starts `server` on a port free a moment ago; 0 when none could be had.
int listenOnFreePort(Server& server) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    int candidate = freePort();
    if (server.Listen(candidate)) return candidate;
  }
  return 0;
}

// Sends `bytes` and reads until the server closes the connection. The bytes
// are sent from a thread of their own, so that answers to a long run of
// requests are read while the rest is still being sent.
std::string sendAndRead(int port, const std::string& bytes) {
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  if (ec) return "<connect: " + ec.message() + ">";
  std::jthread sender([&] {
    boost::system::error_code write_ec;
    asio::write(socket, asio::buffer(bytes), write_ec);
  });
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

// A POST of `body`, asking to close the connection after it when `close`.
std::string post(const std::string& body, bool close = false) {
  return "POST / HTTP/1.1\r\nHost: x\r\n" + std::string(close ? "Connection: close\r\n" : "") +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(HttpServer, HandlerExceptionEndsOnlyItsConnection) {
  asio::io_context ioc(1);
  auto work = asio::make_work_guard(ioc);
  Server server({&ioc}, [](const Request& req) -> Response {
    if (req.body == "throw") throw std::runtime_error("handler failed");
    if (req.body == "throw-int") throw 7;
    return Response{200, {}, "fine:" + req.body};
  });
  int port = listenOnFreePort(server);
  ASSERT_NE(port, 0);
  std::thread runner([&] { ioc.run(); });

  for (const char* body : {"throw", "throw-int"}) {
    SCOPED_TRACE(body);
    // A request after the failing one on the same connection is not served.
    std::string reply = sendAndRead(port, post(body) + post("after"));
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 500 ")) << reply;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("fine:after"), std::string::npos) << reply;
  }
  std::string ok = sendAndRead(port, post("ok", /*close=*/true));
  EXPECT_TRUE(ok.starts_with("HTTP/1.1 200 ")) << ok;
  EXPECT_NE(ok.find("fine:ok"), std::string::npos) << ok;

  server.Stop();
  work.reset();
  ioc.stop();
  runner.join();
}

// A handler may answer after it returns, from another thread. Requests sent
// one after another on a connection are answered in order, each after the
// one before, whether answered at once or later; a later answer that throws
// ends its connection with a 500, like a handler that throws.
TEST(HttpServer, LaterAnswersKeepTheirOrder) {
  asio::io_context ioc(1);
  auto work = asio::make_work_guard(ioc);
  std::vector<std::jthread> answerers;
  auto answer = [&](const Request& req, Deferral& deferral) -> std::optional<Response> {
    if (req.body.starts_with("now")) return Response{200, {}, "answer:" + req.body};
    // Answered from a thread of its own after a while; the io thread goes on.
    answerers.emplace_back([resume = deferral.Later(), body = req.body] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      resume([body]() -> Response {
        if (body == "later-throw") throw std::runtime_error("finish failed");
        return Response{200, {}, "answer:" + body};
      });
    });
    return std::nullopt;
  };
  Server server({&ioc}, DeferringHandler(answer));
  int port = listenOnFreePort(server);
  ASSERT_NE(port, 0);
  std::thread runner([&] { ioc.run(); });

  std::string reply =
      sendAndRead(port, post("later1") + post("now2") + post("later3") + post("now4", true));
  size_t at = 0;
  for (const char* body : {"answer:later1", "answer:now2", "answer:later3", "answer:now4"}) {
    size_t found = reply.find(body, at);
    ASSERT_NE(found, std::string::npos) << body << " in order in:\n" << reply;
    at = found;
  }
  std::string failed = sendAndRead(port, post("later-throw") + post("now-after"));
  EXPECT_TRUE(failed.starts_with("HTTP/1.1 500 ")) << failed;
  EXPECT_EQ(failed.find("answer:now-after"), std::string::npos) << failed;

  server.Stop();
  work.reset();
  ioc.stop();
  runner.join();
  answerers.clear();
}

// The server writes answers itself; each must be byte for byte what Beast's
// serializer writes for the same response.
TEST(HttpServer, AnswersAreWhatBeastWouldWrite) {
  namespace bhttp = boost::beast::http;
  asio::io_context ioc(1);
  auto work = asio::make_work_guard(ioc);
  auto answerFor = [](const std::string& body) {
    if (body == "empty") return Response{204, {{"Access-Control-Allow-Origin", "*"}}, "ignored"};
    if (body == "missing") return Response{404, {{"Content-Type", "text/plain"}}, "nope\n"};
    return Response{200,
                    {{"Access-Control-Allow-Origin", "*"}, {"Content-Type", "application/json"}},
                    "{\"echo\":\"" + body + "\"}"};
  };
  Server server({&ioc}, [&](const Request& req) { return answerFor(req.body); });
  int port = listenOnFreePort(server);
  ASSERT_NE(port, 0);
  std::thread runner([&] { ioc.run(); });

  // What Beast writes for the answer, the way the server once built it.
  auto beastWrites = [&](const std::string& body, unsigned version, bool keep_alive, bool head) {
    Response answer = answerFor(body);
    bhttp::response<bhttp::string_body> res(static_cast<bhttp::status>(answer.status), version);
    for (auto& [name, value] : answer.headers) res.set(name, value);
    res.keep_alive(keep_alive);
    if (answer.status == 204) {
      res.body().clear();
    } else {
      res.body() = answer.body;
      res.prepare_payload();
      if (head) res.body().clear();
    }
    std::ostringstream out;
    out << res;
    return out.str();
  };
  struct Case {
    std::string name, method, version, connection, body;
    unsigned want_version;
    bool keep_alive, head;
  };
  const Case cases[] = {
      {"1.1 keep-alive", "POST", "1.1", "", "hello", 11, true, false},
      {"1.1 close", "POST", "1.1", "close", "hello", 11, false, false},
      {"1.0 keep-alive", "POST", "1.0", "keep-alive", "hello", 10, true, false},
      {"1.0 default close", "POST", "1.0", "", "hello", 10, false, false},
      {"HEAD keeps the length", "HEAD", "1.1", "", "", 11, true, true},
      {"204 has no length", "OPTIONS", "1.1", "", "empty", 11, true, false},
      {"404 with a close", "POST", "1.1", "close", "missing", 11, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string request = c.method + " / HTTP/" + c.version + "\r\nHost: x\r\n";
    if (!c.connection.empty()) request += "Connection: " + c.connection + "\r\n";
    request += "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
    // A kept-alive connection is closed by a second request that asks for it.
    std::string want = beastWrites(c.body, c.want_version, c.keep_alive, c.head);
    if (c.keep_alive) {
      std::string closing =
          "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 1\r\n\r\nz";
      request += closing;
      want += beastWrites("z", 11, false, false);
    }
    EXPECT_EQ(sendAndRead(port, request), want);
  }

  server.Stop();
  work.reset();
  ioc.stop();
  runner.join();
}

// Requests sent without waiting for their answers are all answered, in
// order: thousands in one read, and answers written while the client is
// still sending.
TEST(HttpServer, RequestsSentAheadAreAnsweredInOrder) {
  asio::io_context ioc(1);
  auto work = asio::make_work_guard(ioc);
  Server server({&ioc}, [](const Request& req) { return Response{200, {}, req.target}; });
  int port = listenOnFreePort(server);
  ASSERT_NE(port, 0);
  std::thread runner([&] { ioc.run(); });

  // The shortest requests, so that one read holds thousands of them.
  constexpr int kRequests = 50000;
  std::string requests;
  std::string want;
  for (int i = 0; i < kRequests; ++i) {
    bool last = i + 1 == kRequests;
    requests += last ? "GET /last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
                     : "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    want += "HTTP/1.1 200 OK\r\n";
    if (last) want += "Connection: close\r\n";
    want += last ? "Content-Length: 5\r\n\r\n/last" : "Content-Length: 1\r\n\r\n/";
  }
  EXPECT_EQ(sendAndRead(port, requests), want);

  server.Stop();
  work.reset();
  ioc.stop();
  runner.join();
}

// A GET's first Accept field reaches the handler; other methods' do not,
// and a kept-alive connection's next request starts without one.
TEST(HttpServer, AcceptReachesTheHandlerForGetOnly) {
  asio::io_context ioc(1);
  auto work = asio::make_work_guard(ioc);
  Server server({&ioc}, [](const Request& req) {
    return Response{200, {}, "[" + req.accept + "]"};
  });
  int port = listenOnFreePort(server);
  ASSERT_NE(port, 0);
  std::thread runner([&] { ioc.run(); });

  const std::string requests =
      "GET / HTTP/1.1\r\nHost: x\r\nAccept: text/html, */*;q=0.8\r\n\r\n"
      "GET / HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET / HTTP/1.1\r\nHost: x\r\naccept: text/plain\r\nAccept: text/html\r\n\r\n"
      "POST / HTTP/1.1\r\nHost: x\r\nAccept: text/html\r\nContent-Length: 0\r\n\r\n"
      "get / HTTP/1.1\r\nHost: x\r\nAccept: text/html\r\nConnection: close\r\n\r\n";
  std::string want;
  const std::vector<std::string> accepts = {"text/html, */*;q=0.8", "", "text/plain", "", ""};
  for (size_t i = 0; i < accepts.size(); ++i) {
    std::string body = "[" + accepts[i] + "]";
    bool last = i + 1 == accepts.size();
    want += std::string("HTTP/1.1 200 OK\r\n") + (last ? "Connection: close\r\n" : "") +
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  EXPECT_EQ(sendAndRead(port, requests), want);

  server.Stop();
  work.reset();
  ioc.stop();
  runner.join();
}

}  // namespace
}  // namespace quillfin::http
