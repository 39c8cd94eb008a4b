// The HTTP layer against hostile and malformed requests, spoken on raw
// sockets to the real binary: each gets a status answer and a closed
// connection, and the server goes on serving.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server_fixture.h"

namespace quillfin::testing {
namespace {

// Speaks HTTP over plain sockets, so the tests control each byte and can send requests that an
// HTTP client would refuse to build. Post and Hex make the request text. SendRaw sends it on a
// fresh connection and collects what comes back, while ReadUntil and CallOn work on a connection
// that stays open for more than one exchange. The same small call, kCall, serves as the sign of
// life: its answer contains 1.28.6, so it shows whether the server still works after a refused
// request. The last two tests run servers with a low open-file limit and open more connections
// than it allows.
struct RawReply {
  unsigned status = 0;  // 0 when no status line came back
  bool closed = false;  // the server ended the connection after answering
  std::string text;
};

// Sends `bytes` on a fresh connection and reads until the server closes it
// (or 10 s pass).
RawReply SendRaw(int port, const std::string& bytes) {
  namespace asio = boost::asio;
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  RawReply reply;
  // The reply still has status 0 and closed false, so a failed connect fails the caller's check on
  // the status.
  if (ec) return reply;
  // The error of the write isn't looked at: the server may refuse and close before it has taken
  // all the bytes, and its answer can still be there to read.
  asio::write(socket, asio::buffer(bytes), ec);
  // A deadline on the whole exchange, so a server that neither answers nor
  // closes fails the test instead of hanging it.
  struct timeval tv {
    10, 0
  };
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char chunk[4096];
  for (;;) {
    size_t n = socket.read_some(asio::buffer(chunk), ec);
    // Appended before the error is examined. When the read fails, n is 0 and nothing is added.
    reply.text.append(chunk, n);
    // A reset counts as a close too, because TCP sends one when a socket is closed with input
    // still unread, as can happen after an early refusal.
    if (ec == asio::error::eof || ec == asio::error::connection_reset) {
      reply.closed = true;
      break;
    }
    if (ec) break;
  }
  // The version and its blank take 9 characters and the code 3 more, so 12 is the shortest text
  // that holds a status: "HTTP/1.1 431" gives 431.
  if ((reply.text.starts_with("HTTP/1.1 ") || reply.text.starts_with("HTTP/1.0 ")) &&
      reply.text.size() >= 12) {
    reply.status = static_cast<unsigned>(std::stoul(reply.text.substr(9, 3)));
  }
  return reply;
}

// A POST with `fields`; an HTTP/1.1 one gets the Host field it must carry
// unless `fields` name one.
std::string Post(const std::string& version, const std::string& fields, const std::string& body) {
  const bool host = version != "HTTP/1.1" || fields.starts_with("Host:") ||
                    fields.find("\r\nHost:") != std::string::npos;
  return "POST / " + version + "\r\n" + (host ? "" : "Host: x\r\n") + fields + "\r\n" + body;
}

// Chunk sizes are written in hexadecimal: 54 gives 36.
std::string Hex(size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

// 70 bytes long, and valid on its own, so a refusal in the tests below comes from the HTTP around
// it.
const std::string kCall =
    R"({"jsonrpc":"2.0","method":"condenser_api.get_hardfork_version","id":1})";
// Has to stay below kCall: within one source file such constants are initialised in the order of
// their definitions, and this one reads kCall's size. It includes its line end, ready for Post.
const std::string kLength = "Content-Length: " + std::to_string(kCall.size()) + "\r\n";

TEST(Http, MalformedRequestsGetAStatusAndAClose) {
  struct Case {
    const char* name;
    std::string bytes;
    unsigned want;
  };
  const std::string big(65534, 'a');
  const std::string many_fields = [] {
    std::string s;
    for (int i = 0; i < 70; ++i)
      s += "X-F" + std::to_string(i) + ": " + std::string(1000, 'b') + "\r\n";
    return s;
  }();
  const Case cases[] = {
      {"header value of 65,534 bytes", Post("HTTP/1.1", "X-Big: " + big + "\r\n" + kLength, kCall),
       431},
      {"header name of 65,534 bytes", Post("HTTP/1.1", big + ": 1\r\n" + kLength, kCall), 431},
      {"header fields over the limit", Post("HTTP/1.1", many_fields + kLength, kCall), 431},
      {"Content-Length not a number", Post("HTTP/1.1", "Content-Length: abc\r\n", kCall), 400},
      {"negative Content-Length", Post("HTTP/1.1", "Content-Length: -2\r\n", kCall), 400},
      {"Content-Length with a sign", Post("HTTP/1.1", "Content-Length: +2\r\n", kCall), 400},
      {"Content-Length twice, equal", Post("HTTP/1.1", kLength + kLength, kCall), 400},
      {"Content-Length twice, different",
       Post("HTTP/1.1", kLength + "Content-Length: 3\r\n", kCall), 400},
      {"Content-Length as a list", Post("HTTP/1.1", "Content-Length: 2, 2\r\n", "{}"), 400},
      {"Content-Length beyond 64 bits",
       Post("HTTP/1.1", "Content-Length: 99999999999999999999999\r\n", "{}"), 400},
      {"chunk size not hex",
       Post("HTTP/1.1", "Transfer-Encoding: chunked\r\n", "zz\r\n{}\r\n0\r\n\r\n"), 400},
      {"chunk size beyond 64 bits",
       Post("HTTP/1.1", "Transfer-Encoding: chunked\r\n", "fffffffffffffffffff\r\n{}\r\n0\r\n\r\n"),
       400},
      {"Transfer-Encoding then Content-Length",
       Post("HTTP/1.1", "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n",
            "2\r\n{}\r\n0\r\n\r\n"),
       400},
      {"Content-Length then Transfer-Encoding",
       Post("HTTP/1.1", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n",
            "2\r\n{}\r\n0\r\n\r\n"),
       400},
      {"Transfer-Encoding not ending in chunked",
       Post("HTTP/1.1", "Transfer-Encoding: gzip\r\n", "{}"), 400},
      {"a transfer coding besides chunked",
       Post("HTTP/1.1", "Transfer-Encoding: gzip, chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"), 501},
      {"a transfer coding besides chunked, in its own field",
       Post("HTTP/1.1", "Transfer-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n",
            "2\r\n{}\r\n0\r\n\r\n"),
       501},
      {"HTTP/1.1 without Host", "POST / HTTP/1.1\r\n" + kLength + "\r\n" + kCall, 400},
      {"HTTP/1.1 with two Host fields", Post("HTTP/1.1", "Host: a\r\nHost: b\r\n" + kLength, kCall),
       400},
      {"HTTP/0.9 request line", "GET /\r\n\r\n", 400},
      {"HTTP/0.9 named", "GET / HTTP/0.9\r\n\r\n", 505},
      {"HTTP/1.2", Post("HTTP/1.2", kLength, kCall), 505},
      {"HTTP/2.0", Post("HTTP/2.0", kLength, kCall), 505},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505},
      {"version not HTTP", Post("HTTX/1.1", kLength, kCall), 400},
      {"control byte in a value", Post("HTTP/1.1", std::string("X-A: a\x01z\r\n") + kLength, kCall),
       400},
      {"NUL in a value", Post("HTTP/1.1", std::string("X-A: a\0z\r\n", 10) + kLength, kCall), 400},
      {"DEL in a value", Post("HTTP/1.1", "X-A: a\x7fz\r\n" + kLength, kCall), 400},
      {"control byte in a name",
       Post("HTTP/1.1",
            "X\x02"
            "A: az\r\n" +
                kLength,
            kCall),
       400},
      {"blank in a name", Post("HTTP/1.1", "X A: az\r\n" + kLength, kCall), 400},
      {"field without a colon", Post("HTTP/1.1", "XA\r\n" + kLength, kCall), 400},
      {"bare LF line ends",
       "POST / HTTP/1.1\nHost: x\n" + kLength.substr(0, kLength.size() - 2) + "\n\n" + kCall, 400},
      {"one bare LF", "POST / HTTP/1.1\r\nHost: x\n" + kLength + "\r\n" + kCall, 400},
      {"bare CR", "POST / HTTP/1.1\rHost: x\r\n\r\n", 400},
      {"bad method token", "P(ST / HTTP/1.1\r\n" + kLength + "\r\n" + kCall, 400},
      {"no target", "POST  HTTP/1.1\r\n" + kLength + "\r\n" + kCall, 400},
      {"TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 400},
      {"body over the limit", Post("HTTP/1.1", "Content-Length: 99999999999\r\n", "{}"), 413},
  };
  Server server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawReply reply = SendRaw(server.port(), c.bytes);
    EXPECT_EQ(reply.status, c.want) << reply.text.substr(0, 200);
    EXPECT_TRUE(reply.closed);
    ASSERT_TRUE(server.running()) << "server died";
    EXPECT_EQ(server.Result("condenser_api.get_hardfork_version"), "\"1.28.6\"");
  }
}

TEST(Http, WellFormedRequestsAreServed) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"HTTP/1.1", Post("HTTP/1.1", "Host: x\r\nConnection: close\r\n" + kLength, kCall)},
      {"HTTP/1.0", Post("HTTP/1.0", kLength, kCall)},
      {"HTTP/1.0 without Host", Post("HTTP/1.0", "Connection: close\r\n" + kLength, kCall)},
      {"chunked named in any case",
       Post("HTTP/1.1", "Connection: close\r\nTransfer-Encoding: Chunked\r\n",
            Hex(kCall.size()) + "\r\n" + kCall + "\r\n0\r\n\r\n")},
      {"chunked", Post("HTTP/1.1", "Connection: close\r\nTransfer-Encoding: chunked\r\n",
                       "10\r\n" + kCall.substr(0, 16) + "\r\n" + Hex(kCall.size() - 16) + "\r\n" +
                           kCall.substr(16) + "\r\n0\r\n\r\n")},
      {"folded field", Post("HTTP/1.1", "Connection: close\r\nX-A: a\r\n b\r\n" + kLength, kCall)},
      {"large but allowed field",
       Post("HTTP/1.1", "Connection: close\r\nX-A: " + std::string(60000, 'a') + "\r\n" + kLength,
            kCall)},
  };
  Server server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawReply reply = SendRaw(server.port(), c.bytes);
    EXPECT_EQ(reply.status, 200u) << reply.text.substr(0, 200);
    EXPECT_NE(reply.text.find(R"("result":"1.28.6")"), std::string::npos)
        << reply.text.substr(0, 300);
  }
}

// The way a user met it first: one large header ended the process.
TEST(Http, HugeHeaderFromCurlIsRefusedAndServingGoesOn) {
  Server server;
  // A call before the large headers shows that the server was working, so a later failure belongs
  // to them.
  HttpReply before = server.Post(kCall);
  ASSERT_EQ(before.status, 200u);
  // The sizes lie on and around 65535, the largest 16-bit number, and well beyond it. The answer
  // must be the same for each.
  for (size_t size : {65534u, 65535u, 70000u, 200000u}) {
    SCOPED_TRACE(size);
    RawReply reply = SendRaw(
        server.port(),
        Post("HTTP/1.1",
             "Host: x\r\nX-Big: " + std::string(size, 'a') + "\r\nContent-Length: 2\r\n", "{}"));
    EXPECT_EQ(reply.status, 431u) << reply.text.substr(0, 200);
    ASSERT_TRUE(server.running());
  }
  EXPECT_EQ(server.Result("condenser_api.get_hardfork_version"), "\"1.28.6\"");
  // This is the start of the message the GNU C++ runtime prints when an uncaught exception ends a
  // process.
  EXPECT_EQ(server.Stderr().find("terminate called"), std::string::npos);
}

// Reads from `socket` until `text` holds `end` (or the server closes, or 10 s
// pass without a byte); what came is appended to `text`.
void ReadUntil(boost::asio::ip::tcp::socket& socket, std::string& text, std::string_view end) {
  timeval tv{10, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char chunk[4096];
  // The search comes before the first read, so nothing is read if `end` is already there. A read
  // takes whatever has arrived, so `text` may also hold bytes after `end`.
  while (text.find(end) == std::string::npos) {
    boost::system::error_code ec;
    size_t n = socket.read_some(boost::asio::buffer(chunk), ec);
    text.append(chunk, n);
    // The error isn't reported: the caller notices it because its check on `text` fails.
    if (ec) return;
  }
}

// A client that asks leave before sending a body (curl does for large
// bodies) gets the interim answer while it holds the body back, then the
// answer once it sends it, and the connection serves on.
TEST(Http, ExpectContinueIsAnsweredBeforeTheBody) {
  Server server;
  namespace asio = boost::asio;
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port())},
                 ec);
  ASSERT_FALSE(ec) << ec.message();
  // Over 1 KiB: white space after the call.
  const std::string body = kCall + std::string(3000, ' ');
  // The expectation is written here with a capital C and in lower case in the cases further down,
  // so both spellings must be understood.
  const std::string header =
      "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-Continue\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  // The second round uses the same socket, which shows that the connection is still in step after
  // an interim and a final answer.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    asio::write(socket, asio::buffer(header), ec);
    ASSERT_FALSE(ec) << ec.message();
    std::string text;
    ReadUntil(socket, text, "\r\n\r\n");
    // Checked for equality and not just for its start, so a final answer read together with the
    // interim one would fail.
    EXPECT_EQ(text, "HTTP/1.1 100 Continue\r\n\r\n");
    asio::write(socket, asio::buffer(body), ec);
    ASSERT_FALSE(ec) << ec.message();
    // The interim answer has to go, or the check on the start of the final one would see the 100
    // line.
    text.clear();
    // The answer's JSON has a single closing brace, its last byte, so nothing is left unread for
    // the next round.
    ReadUntil(socket, text, "}");
    EXPECT_TRUE(text.starts_with("HTTP/1.1 200 OK\r\n")) << text;
    EXPECT_NE(text.find(R"("result":"1.28.6")"), std::string::npos) << text;
  }

  struct Case {
    const char* name;
    std::string bytes;
    std::string status_line;
  };
  // The last two cases announce a body but send none, so their answers have to come from the
  // header alone.
  const Case final_answers[] = {
      // HTTP/1.0 knows no interim answers.
      {"HTTP/1.0", Post("HTTP/1.0", "Expect: 100-continue\r\n" + kLength, kCall),
       "HTTP/1.0 200 OK\r\n"},
      // A body that will not be read is refused at once, not invited.
      {"body over the limit",
       Post("HTTP/1.1", "Expect: 100-continue\r\nContent-Length: 9000000\r\n", ""),
       "HTTP/1.1 413 Payload Too Large\r\n"},
      {"refused header", Post("HTTP/1.1", "Expect: 100-continue\r\nContent-Length: 1, 2\r\n", ""),
       "HTTP/1.1 400 Bad Request\r\n"},
  };
  for (const Case& c : final_answers) {
    SCOPED_TRACE(c.name);
    RawReply reply = SendRaw(server.port(), c.bytes);
    // An interim 100 line sent first would push the expected line from the start of the text and
    // fail this.
    EXPECT_TRUE(reply.text.starts_with(c.status_line)) << reply.text.substr(0, 200);
  }
}

// A keep-alive connection that has made one call and waits.
struct KeptConnection {
  // The socket keeps a reference to the io_context, which therefore has to outlive the connection.
  explicit KeptConnection(boost::asio::io_context& ioc) : socket(ioc) {}
  boost::asio::ip::tcp::socket socket;
  // A read may take more from the socket than one response. The surplus waits here for the next
  // call, so the buffer has to live as long as the connection.
  boost::beast::flat_buffer buffer;
};

// Makes one call on `c`; returns the status (0 when the exchange failed).
unsigned CallOn(KeptConnection& c) {
  namespace http = boost::beast::http;
  boost::system::error_code ec;
  // No Connection field is sent, and HTTP/1.1 then keeps the connection open, which is what the
  // idle test relies on.
  std::string request = Post("HTTP/1.1", "Host: x\r\n" + kLength, kCall);
  timeval tv{10, 0};
  ::setsockopt(c.socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  boost::asio::write(c.socket, boost::asio::buffer(request), ec);
  if (ec) return 0;
  http::response<http::string_body> res;
  http::read(c.socket, c.buffer, res, ec);
  return ec ? 0 : res.result_int();
}

// For a connection whose last answer has been read: nothing more is due on it, so what the read
// should meet is the end of the connection. A byte that arrives after all gives false.
bool ClosedByServer(KeptConnection& c) {
  char byte;
  boost::system::error_code ec;
  c.socket.read_some(boost::asio::buffer(&byte, 1), ec);
  return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
}

TEST(Http, OldestIdleConnectionsGiveWayNearTheFileLimit) {
  // 256 files leave room for fewer than 256 connections.
  Server server({}, 0, 256);
  ASSERT_TRUE(server.running());
  boost::asio::io_context ioc;
  std::vector<std::unique_ptr<KeptConnection>> kept;
  // 400 connections are more than 256 files can carry, so the server has to end some to go on.
  // Each one finishes its call before the next opens, which leaves the earlier ones idle and makes
  // the first the oldest.
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    kept.push_back(std::make_unique<KeptConnection>(ioc));
    boost::system::error_code ec;
    kept.back()->socket.connect(
        {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port())},
        ec);
    ASSERT_FALSE(ec) << ec.message();
    // Each newcomer must be served at once, including those that arrive when the server is already
    // full.
    ASSERT_EQ(CallOn(*kept.back()), 200u);
  }
  EXPECT_TRUE(ClosedByServer(*kept.front())) << "the oldest idle connection was closed";
  EXPECT_EQ(CallOn(*kept.back()), 200u) << "the newest still serves";
  EXPECT_EQ(server.Result("condenser_api.get_hardfork_version"), "\"1.28.6\"");
}

TEST(Http, ConnectionsBeyondTheFileLimitAreClosedUntilSomeEnd) {
  Server server({}, 0, 128);
  ASSERT_TRUE(server.running());
  boost::asio::io_context ioc;
  // Connections in the middle of a request are not idle: none can give way.
  std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> busy;
  for (int i = 0; i < 200; ++i) {
    busy.push_back(std::make_unique<boost::asio::ip::tcp::socket>(ioc));
    boost::system::error_code ec;
    busy.back()->connect(
        {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port())},
        ec);
    // A connect can succeed even beyond the cap, because the system completes the handshake before
    // the server accepts the connection.
    ASSERT_FALSE(ec) << ec.message();
    // Only the request line goes out, without the blank line that would end the header, so the
    // server has to wait for more. The error isn't checked, as the server may have closed this
    // connection already.
    boost::asio::write(*busy.back(), boost::asio::buffer(std::string("POST / HTTP/1.1\r\n")), ec);
  }
  const std::string warning =
      "the most the open-file limit allows; closing new ones until some end";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The server accepts and logs in its own time, so its log is polled every 50 ms, for up to 20
  // seconds.
  while (server.Stderr().find(warning) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(server.Stderr().find(warning), std::string::npos) << server.Stderr();
  // A client beyond the cap is closed at once, and the warning is not
  // repeated for it.
  EXPECT_EQ(server.Post(kCall).status, 0u);
  std::string err = server.Stderr();
  // The first and last positions are equal only if the text occurs once. That it occurs at all was
  // settled by the assertion above.
  EXPECT_EQ(err.find(warning), err.rfind(warning)) << err;
  EXPECT_EQ(err.find("Too many open files"), std::string::npos) << "the store's reserve was kept";
  ASSERT_TRUE(server.running());

  // Destroying the sockets closes them. The server learns of that only after a while, so the loop
  // below tries again until a call gets through.
  busy.clear();
  HttpReply reply;
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (reply.status != 200 && std::chrono::steady_clock::now() < deadline) {
    reply = server.Post(kCall);
    if (reply.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(reply.status, 200u);
  EXPECT_NE(reply.body.find("1.28.6"), std::string::npos);
}

}  // namespace
}  // namespace quillfin::testing
