#include "http/request_reader.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include "http/server.h"

namespace quillfin::http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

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

// Whether the client waits for an interim "100 Continue" before it sends the
// body: an HTTP/1.1 request with "Expect: 100-continue" (curl sends it for
// bodies over 1 KiB) whose body has not begun to arrive.
bool awaitsContinue(const bhttp::request_parser<bhttp::string_body>& parser,
                    const beast::flat_buffer& unread) {
  if (parser.is_done() || unread.size() > 0 || parser.get().version() != 11) return false;
  auto expect = parser.get().find(bhttp::field::expect);
  return expect != parser.get().end() && beast::iequals(expect->value(), "100-continue");
}

}  // namespace

void RequestReader::Start() {
  parser_.emplace();
  parser_->body_limit(kMaxBodyBytes);
  parser_->header_limit(kMaxHeaderBytes);
  header_checked_ = false;
}

RequestReader::Step RequestReader::Feed(beast::flat_buffer& buffer) {
  for (;;) {
    beast::error_code ec = bhttp::error::need_more;
    if (buffer.size() > 0) {
      ec = {};
      size_t used = parser_->put(buffer.data(), ec);
      buffer.consume(used);
      if (!ec && used == 0 && !parser_->is_done()) ec = bhttp::error::need_more;
    }
    if (ec == bhttp::error::need_more) return Step::kNeedMore;
    if (ec == bhttp::error::body_limit) return Step::kBodyTooLarge;
    if (ec) {
      auto unread = buffer.data();
      refusal_ = refusalFor(ec, {static_cast<const char*>(unread.data()), unread.size()});
      return Step::kRefused;
    }
    if (!header_checked_ && parser_->is_header_done()) {
      header_checked_ = true;
      if (std::optional<Refusal> refusal = checkHeader(*parser_)) {
        refusal_ = *refusal;
        return Step::kRefused;
      }
      if (awaitsContinue(*parser_, buffer)) return Step::kContinue;
    }
    if (parser_->is_done()) return Step::kRequest;
  }
}

}  // namespace quillfin::http
