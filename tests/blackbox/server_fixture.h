// Black-box test support: starts the real quillfin binary on a free port,
// waits until its status page answers, speaks HTTP/JSON-RPC to it, and stops
// it by its pid. Standard output and standard error are kept in files so a
// failing test can show them.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/parse.h"
#include "json/write.h"

namespace quillfin::testing {

namespace fs = std::filesystem;

struct HttpReply {
  unsigned status = 0;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A port that was free a moment ago.
inline int FreePort() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::tcp::v4(), 0});
  return a.local_endpoint().port();
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One HTTP exchange on a fresh connection.
inline HttpReply HttpRequest(int port, const std::string& method, const std::string& target,
                             const std::string& body = "",
                             const std::string& content_type = "application/json") {
  namespace beast = boost::beast;
  namespace http = beast::http;
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket socket(ioc);
  beast::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)},
                 ec);
  HttpReply reply;
  if (ec) return reply;
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  if (req.method() == http::verb::unknown) req.method_string(method);
  req.set(http::field::host, "127.0.0.1");
  if (!body.empty()) req.set(http::field::content_type, content_type);
  req.body() = body;
  req.prepare_payload();
  http::write(socket, req, ec);
  if (ec) return reply;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  if (req.method() == http::verb::head) parser.skip(true);
  http::read(socket, buffer, parser, ec);
  if (ec) return reply;
  auto& res = parser.get();
  reply.status = res.result_int();
  reply.content_type = std::string(res[http::field::content_type]);
  reply.body = res.body();
  for (const auto& f : res)
    reply.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  return reply;
}

class Server {
 public:
  // Starts the binary with `args` (a -port option is added). Waits up to
  // 20 s for the status page.
  // When the test names no port, a free one is picked; if another process
  // grabbed it in the meantime (tests run in parallel), the start is retried
  // on a new port.
  // With `open_file_limit`, the server runs with that as its hard and soft
  // RLIMIT_NOFILE.
  explicit Server(std::vector<std::string> args = {}, int port = 0, rlim_t open_file_limit = 0)
      : port_(port ? port : FreePort()), open_file_limit_(open_file_limit) {
    dir_ = fs::temp_directory_path() /
           ("quillfin-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::create_directories(dir_);
    for (int attempt = 0;; ++attempt) {
      std::vector<std::string> full = args;
      full.insert(full.begin(), {"-port", std::to_string(port_)});
      Start(full);
      bool lost_port = exited_ && Stderr().find("HTTP server error") != std::string::npos;
      if (port != 0 || !lost_port || attempt == 3) break;
      port_ = FreePort();
      exited_ = false;
    }
  }

  ~Server() {
    Stop();
    if (!::testing::Test::HasFailure()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    } else {
      std::cerr << "--- quillfin stdout ---\n"
                << Stdout() << "--- quillfin stderr ---\n"
                << Stderr();
    }
  }

  void Start(const std::vector<std::string>& args) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = ::fork();
    if (pid_ == 0) {
      std::string out = (dir_ / "stdout.txt").string();
      std::string err = (dir_ / "stderr.txt").string();
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
        _exit(127);
      if (open_file_limit_ != 0) {
        rlimit limit{open_file_limit_, open_file_limit_};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
      }
      std::vector<char*> argv;
      std::string binary = QUILLFIN_BINARY;
      argv.push_back(binary.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exit_status_ = status;
        return;
      }
      // The status page may come from another process that holds the port:
      // ours is up once it has logged its address and is still running a
      // moment later (a bind failure ends it at once).
      if (Stderr().find("Server: Listening on") != std::string::npos &&
          HttpRequest(port_, "GET", "/").status == 200) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          exited_ = true;
          exit_status_ = status;
        }
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "server did not answer its status page in time";
  }

  // Sends SIGTERM and waits for the process; returns its wait status.
  int Stop(int signo = SIGTERM) {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, signo);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      exited_ = true;
      exit_status_ = status;
    }
    return exit_status_;
  }

  // Waits for the process to end by itself; returns its wait status.
  int WaitExit() {
    if (pid_ > 0 && !exited_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      exited_ = true;
      exit_status_ = status;
    }
    return exit_status_;
  }

  bool running() const { return pid_ > 0 && !exited_; }
  int port() const { return port_; }
  const fs::path& dir() const { return dir_; }
  std::string Stdout() const { return ReadFile(dir_ / "stdout.txt"); }
  std::string Stderr() const { return ReadFile(dir_ / "stderr.txt"); }

  // Standard error once it holds `text`, polled until `timeout`; after that a
  // test failure that shows everything captured, and the text as it stands.
  // A log line caused by a request is looked for this way, never read once
  // right after the answer: the server may write it after it has answered.
  std::string WaitForStderr(const std::string& text,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::string err = Stderr();
      if (err.find(text) != std::string::npos) return err;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "timed out waiting for \"" << text << "\" on stderr:\n" << err;
        return err;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  HttpReply Post(const std::string& body) const { return HttpRequest(port_, "POST", "/", body); }

  // Calls `method` with `params_json` (raw JSON text; empty = no params member)
  // and returns the whole response envelope text.
  std::string CallText(const std::string& method, const std::string& params_json = "",
                       const std::string& id = "1") const {
    std::string body = R"({"jsonrpc":"2.0","method":")" + method + "\"";
    if (!params_json.empty()) body += ",\"params\":" + params_json;
    body += ",\"id\":" + id + "}";
    return Post(body).body;
  }

  // The "result" member's JSON text (compact), or "<no result>" / "<error CODE MESSAGE>".
  std::string Result(const std::string& method, const std::string& params_json = "") const {
    std::string text = CallText(method, params_json);
    auto doc = json::Parse(text);
    if (!doc) return "<unparsable " + text + ">";
    const json::Value* result = doc->root().Find("result");
    if (const json::Value* error = doc->root().Find("error")) {
      return "<error " + std::string(error->Find("code")->raw()) + " " +
             error->Find("message")->as_string() + ">";
    }
    if (!result) return "<no result>";
    return std::string(result->raw());
  }

  // The parsed response envelope.
  json::Value Call(const std::string& method, const std::string& params_json = "") const {
    auto v = json::ParseValue(CallText(method, params_json));
    return v ? *v : json::Value();
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }

  int port_;
  rlim_t open_file_limit_;
  fs::path dir_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_status_ = 0;
};

}  // namespace quillfin::testing
