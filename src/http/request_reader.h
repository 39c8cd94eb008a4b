// Reads HTTP/1.x requests, one at a time, from bytes as they arrive: Beast's
// parser under our limits, plus the checks Beast leaves to us. It owns no
// socket: a connection feeds it what it has read; tests and the fuzzer feed
// it bytes directly.
//
// Refused (the answer the server gives itself, then closes):
//   400  what the parser refuses (bad request line or field, bare LF, control
//        bytes, bad or negative Content-Length, Transfer-Encoding beside
//        Content-Length, bad chunk sizes ...), a Content-Length repeated or
//        given as a list, a Transfer-Encoding not ending in chunked;
//   431  a header over kMaxHeaderBytes;
//   505  a well-formed version other than HTTP/1.0 and HTTP/1.1.
//
// Thread safety: one reader per connection, used from one thread at a time.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>
#include <string_view>

namespace quillfin::http {

// An answer the server writes itself, before or instead of the handler.
struct Refusal {
  unsigned status;
  std::string_view text;
};

inline constexpr Refusal kBadRequest{400, "bad request"};
inline constexpr Refusal kHeaderTooLarge{431, "request header fields too large"};
inline constexpr Refusal kVersionNotSupported{505, "HTTP version not supported"};
inline constexpr Refusal kInternalError{500, "internal server error"};

class RequestReader {
 public:
  using Message = boost::beast::http::request<boost::beast::http::string_body>;

  enum class Step {
    kNeedMore,      // every byte is taken; feed more
    kContinue,      // the header asks leave to send its body (Expect:
                    // 100-continue, HTTP/1.1) and none of it has come yet:
                    // answer "100 Continue", then feed more
    kRequest,       // message() is a complete request
    kBodyTooLarge,  // the body is over kMaxBodyBytes; message() has the header
    kRefused,       // refusal() says the answer
  };

  // Begins a new request (dropping any earlier one).
  void Start();

  // Feeds the bytes of `buffer` to the parser and consumes what it takes;
  // what follows a complete request stays in `buffer` for the next one.
  // Throws what Beast's parser throws: std::length_error for a header field
  // too large for its table (kept out by the header limit) and
  // std::bad_alloc.
  Step Feed(boost::beast::flat_buffer& buffer);

  // Whether the request's header is still being read.
  bool InHeader() const { return parser_ && !parser_->is_header_done(); }

  // Valid after kRequest or kBodyTooLarge, until the next Start().
  Message& message() { return parser_->get(); }

  // Valid after kRefused.
  const Refusal& refusal() const { return refusal_; }

 private:
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  bool header_checked_ = false;
  Refusal refusal_ = kBadRequest;
};

}  // namespace quillfin::http
