// Reads HTTP/1.x requests, one at a time, from bytes as they arrive: Beast's
// parser under our limits, plus the checks Beast leaves to us. It owns no
// socket: a connection feeds it what it has read; tests and the fuzzer feed
// it bytes directly.
//
// The reader keeps only what a handler is given (method, target, body, and
// a GET's Accept) and the few header fields the checks below read; the other fields are parsed
// and dropped. Its strings keep their room from one request to the next, so
// a connection's steady traffic allocates nothing here.
//
// Refused (the answer the server gives itself, then closes):
//   400  what the parser refuses (bad request line or field, bare LF, control
//        bytes, bad or negative Content-Length, Transfer-Encoding beside
//        Content-Length, bad chunk sizes ...), a Content-Length repeated or
//        given as a list, a Transfer-Encoding not ending in chunked, an
//        HTTP/1.1 request without a Host field or with more than one;
//   431  a header over kMaxHeaderBytes;
//   501  a transfer coding other than chunked (gzip, chunked): the body
//        would be read wrong;
//   505  a well-formed version other than HTTP/1.0 and HTTP/1.1.
//
// Thread safety: one reader per connection, used from one thread at a time.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/server.h"

namespace quillfin::http {

// An answer the server writes itself, before or instead of the handler.
struct Refusal {
  unsigned status;
  std::string_view text;
};

inline constexpr Refusal kBadRequest{400, "bad request"};
inline constexpr Refusal kHeaderTooLarge{431, "request header fields too large"};
inline constexpr Refusal kNotImplemented{501, "transfer coding not implemented"};
inline constexpr Refusal kVersionNotSupported{505, "HTTP version not supported"};
inline constexpr Refusal kInternalError{500, "internal server error"};

class RequestReader {
 public:
  enum class Step {
    kNeedMore,      // every byte is taken; feed more
    kContinue,      // the header asks leave to send its body (Expect:
                    // 100-continue, HTTP/1.1) and none of it has come yet:
                    // answer "100 Continue", then feed more
    kRequest,       // request() is a complete request
    kBodyTooLarge,  // the body is over kMaxBodyBytes; request() has the
                    // method and target, an empty body and body_read_failed
    kRefused,       // refusal() says the answer
  };

  RequestReader() = default;
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // Begins a new request (dropping any earlier one).
  void Start();

  // Feeds the bytes of `buffer` to the parser and consumes what it takes;
  // what follows a complete request stays in `buffer` for the next one.
  // Throws what Beast's parser throws (std::bad_alloc).
  Step Feed(boost::beast::flat_buffer& buffer);

  // Whether the request's header is still being read.
  bool InHeader() const;

  // Valid after kRequest or kBodyTooLarge, until the next Start(). The
  // method is as sent; the body may be moved from.
  Request& request() { return request_; }
  // HTTP version: 10 or 11.
  unsigned version() const { return version_; }
  // What the request's Connection field and version ask for, as Beast's
  // message::keep_alive() reads them: the first Connection field decides.
  bool keep_alive() const;
  bool is_head() const { return is_head_; }

  // Valid after kRefused.
  const Refusal& refusal() const { return refusal_; }

 private:
  // Beast's request parser, keeping what the reader needs in the reader.
  class fieldParser final : public boost::beast::http::basic_parser<true> {
   public:
    explicit fieldParser(RequestReader& reader) : reader_(reader) {}

   private:
    void on_request_impl(boost::beast::http::verb method, boost::beast::string_view method_text,
                         boost::beast::string_view target, int version,
                         boost::beast::error_code& ec) override;
    void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {
    }
    void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_text,
                       boost::beast::string_view value, boost::beast::error_code& ec) override;
    void on_header_impl(boost::beast::error_code& ec) override { ec = {}; }
    void on_body_init_impl(const boost::optional<std::uint64_t>& length,
                           boost::beast::error_code& ec) override;
    size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& ec) override;
    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view,
                              boost::beast::error_code& ec) override {
      ec = {};
    }
    size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                              boost::beast::error_code& ec) override {
      return on_body_impl(body, ec);
    }
    void on_finish_impl(boost::beast::error_code& ec) override { ec = {}; }

    RequestReader& reader_;
  };

  // Whether the client waits for an interim "100 Continue".
  bool awaitsContinue(const boost::beast::flat_buffer& unread) const;
  // A refusal for what the parser accepts but we do not.
  std::optional<Refusal> checkHeader() const;

  std::optional<fieldParser> parser_;
  bool header_checked_ = false;
  Refusal refusal_ = kBadRequest;

  // What the header said, kept for the checks and the answer.
  Request request_;
  unsigned version_ = 11;
  bool is_head_ = false;
  bool is_get_ = false;
  int content_lengths_ = 0;
  std::string content_length_;  // the first Content-Length value
  bool transfer_encoding_ = false;
  bool other_coding_ = false;              // a transfer coding other than chunked
  int hosts_ = 0;                          // Host fields
  std::optional<std::string> expect_;      // the first Expect value
  std::optional<std::string> connection_;  // the first Connection value
};

}  // namespace quillfin::http
