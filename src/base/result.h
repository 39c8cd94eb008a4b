// Error values and results shared by every unit.
//
// Errors are plain values that carry their message text. A message nests its
// cause after a colon and a blank ("failed to seed defaults: Key not found"),
// built with Wrap(). No exceptions cross our own interfaces: a fallible
// function returns Result<T> (or Status when it has no value) and every such
// declaration is marked [[nodiscard]].
//
// Thread safety: Error and Result are plain values; distinct objects may be
// used from different threads freely.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace quillfin {

class Error {
 public:
  // The kind lets callers tell a missing store key, a refusal of what was
  // asked (as opposed to a failure to do it), and a store write that failed
  // from every other failure without comparing message texts.
  enum class Kind { kGeneric, kNotFound, kRefused, kWriteFailed };

  Error() = default;
  explicit Error(std::string message, Kind kind = Kind::kGeneric)
      : message_(std::move(message)), kind_(kind) {}

  // The store's missing-key error; its message is "Key not found".
  static Error NotFound() { return Error("Key not found", Kind::kNotFound); }
  // What was asked cannot be done (an amount that would overflow, say);
  // nothing failed.
  static Error Refused(std::string message) { return Error(std::move(message), Kind::kRefused); }

  // A store write that failed. The store logs such failures once per streak
  // of them, so whoever answers one need not log it again.
  static Error WriteFailed(std::string message) {
    return Error(std::move(message), Kind::kWriteFailed);
  }

  const std::string& message() const { return message_; }
  Kind kind() const { return kind_; }
  bool IsNotFound() const { return kind_ == Kind::kNotFound; }
  bool IsRefused() const { return kind_ == Kind::kRefused; }
  bool IsWriteFailed() const { return kind_ == Kind::kWriteFailed; }

  // Returns "<context>: <this message>", keeping the kind of the cause.
  Error Wrap(std::string_view context) const {
    std::string text;
    text.reserve(context.size() + 2 + message_.size());
    text.append(context).append(": ").append(message_);
    return Error(std::move(text), kind_);
  }

 private:
  std::string message_;
  Kind kind_ = Kind::kGeneric;
};

template <class T>
using Result = std::expected<T, Error>;

// A result without a value: success or an Error.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

inline Status Ok() { return {}; }

}  // namespace quillfin
