#include "http/request_reader.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>

namespace quillfin::http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

// A connection keeps a body buffer of up to this many bytes between requests.
constexpr size_t kKeptBodyBytes = 64 * 1024;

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

}  // namespace

void RequestReader::fieldParser::on_request_impl(bhttp::verb method, beast::string_view method_text,
                                                 beast::string_view target, int version,
                                                 beast::error_code& ec) {
  reader_.request_.method.assign(method_text.data(), method_text.size());
  reader_.request_.target.assign(target.data(), target.size());
  reader_.version_ = static_cast<unsigned>(version);
  reader_.is_head_ = method == bhttp::verb::head;
  reader_.is_get_ = method == bhttp::verb::get;
  ec = {};
}

void RequestReader::fieldParser::on_field_impl(bhttp::field name, beast::string_view,
                                               beast::string_view value, beast::error_code& ec) {
  ec = {};
  switch (name) {
    case bhttp::field::content_length:
      if (reader_.content_lengths_++ == 0)
        reader_.content_length_.assign(value.data(), value.size());
      break;
    case bhttp::field::transfer_encoding:
      reader_.transfer_encoding_ = true;
      for (const auto& coding : bhttp::token_list{value}) {
        if (!beast::iequals(coding, "chunked")) reader_.other_coding_ = true;
      }
      break;
    case bhttp::field::host:
      ++reader_.hosts_;
      break;
    case bhttp::field::expect:
      if (!reader_.expect_) reader_.expect_.emplace(value.data(), value.size());
      break;
    case bhttp::field::connection:
      if (!reader_.connection_) reader_.connection_.emplace(value.data(), value.size());
      break;
    case bhttp::field::accept:
      // Only a GET's answer depends on it (the page or the status text).
      if (reader_.is_get_ && reader_.request_.accept.empty())
        reader_.request_.accept.assign(value.data(), value.size());
      break;
    default:
      break;
  }
}

void RequestReader::fieldParser::on_body_init_impl(const boost::optional<std::uint64_t>& length,
                                                   beast::error_code& ec) {
  ec = {};
  std::string& body = reader_.request_.body;
  if (length) {
    if (*length > body.max_size()) {
      ec = bhttp::error::buffer_overflow;
      return;
    }
    body.reserve(static_cast<size_t>(*length));
  }
}

size_t RequestReader::fieldParser::on_body_impl(beast::string_view part, beast::error_code& ec) {
  std::string& body = reader_.request_.body;
  if (part.size() > body.max_size() - body.size()) {
    ec = bhttp::error::buffer_overflow;
    return 0;
  }
  body.append(part.data(), part.size());
  ec = {};
  return part.size();
}

void RequestReader::Start() {
  parser_.emplace(*this);
  parser_->body_limit(kMaxBodyBytes);
  parser_->header_limit(kMaxHeaderBytes);
  header_checked_ = false;
  request_.method.clear();
  request_.target.clear();
  if (request_.body.capacity() > kKeptBodyBytes) {
    request_.body = std::string();
  } else {
    request_.body.clear();
  }
  request_.body_read_failed = false;
  request_.accept.clear();
  version_ = 11;
  is_head_ = false;
  is_get_ = false;
  content_lengths_ = 0;
  content_length_.clear();
  transfer_encoding_ = false;
  other_coding_ = false;
  hosts_ = 0;
  expect_.reset();
  connection_.reset();
}

bool RequestReader::InHeader() const { return parser_ && !parser_->is_header_done(); }

bool RequestReader::keep_alive() const {
  if (version_ < 11) {
    return connection_ && bhttp::token_list{*connection_}.exists("keep-alive");
  }
  return !connection_ || !bhttp::token_list{*connection_}.exists("close");
}

// Checks what the parser accepts but we do not: versions other than 1.0 and
// 1.1, a Content-Length given twice or as a list, a Transfer-Encoding that
// does not end in chunked (the body's length would be unknown) or names
// another coding (which we would not undo), and an HTTP/1.1 request without
// exactly one Host.
std::optional<Refusal> RequestReader::checkHeader() const {
  if (version_ != 10 && version_ != 11) return kVersionNotSupported;
  if (content_lengths_ > 1) return kBadRequest;
  if (content_lengths_ == 1) {
    if (content_length_.empty() ||
        content_length_.find_first_not_of("0123456789") != std::string::npos) {
      return kBadRequest;
    }
  }
  if (transfer_encoding_ && !parser_->chunked()) return kBadRequest;
  if (other_coding_) return kNotImplemented;
  if (version_ == 11 && hosts_ != 1) return kBadRequest;
  return std::nullopt;
}

// Whether the client waits for an interim "100 Continue" before it sends the
// body: an HTTP/1.1 request with "Expect: 100-continue" (curl sends it for
// bodies over 1 KiB) whose body has not begun to arrive.
bool RequestReader::awaitsContinue(const beast::flat_buffer& unread) const {
  if (parser_->is_done() || unread.size() > 0 || version_ != 11) return false;
  return expect_ && beast::iequals(*expect_, "100-continue");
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
    if (ec == bhttp::error::body_limit) {
      request_.body.clear();
      request_.body_read_failed = true;
      return Step::kBodyTooLarge;
    }
    if (ec) {
      auto unread = buffer.data();
      refusal_ = refusalFor(ec, {static_cast<const char*>(unread.data()), unread.size()});
      return Step::kRefused;
    }
    if (!header_checked_ && parser_->is_header_done()) {
      header_checked_ = true;
      if (std::optional<Refusal> refusal = checkHeader()) {
        refusal_ = *refusal;
        return Step::kRefused;
      }
      if (awaitsContinue(buffer)) return Step::kContinue;
    }
    if (parser_->is_done()) return Step::kRequest;
  }
}

}  // namespace quillfin::http
