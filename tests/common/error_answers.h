// Error answers seen apart from their "data" member, for tests that compare
// answers as text: the data carries the time of the failure, and the tests
// of the data itself check it on their own.
#pragma once

#include <string>
#include <string_view>

namespace quillfin::testing {

// The end of the JSON value starting at `pos` of `text` (an object, an
// array, a text or a scalar), or npos when it does not end.
inline size_t EndOfJsonValue(std::string_view text, size_t pos) {
  int depth = 0;
  bool in_text = false;
  for (size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    if (in_text) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_text = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (c == '"') {
      in_text = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
      if (depth < 0) return i;
    } else if (depth == 0 && c == ',') {
      return i;
    }
  }
  return std::string_view::npos;
}

// `answer` with the "data" member of every error object in it removed (a
// batch has one per failed call); the rest byte for byte.
inline std::string WithoutErrorData(std::string_view answer) {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t error = answer.find(R"("error":{"code":)", pos);
    if (error == std::string_view::npos) break;
    const size_t message = answer.find(R"(,"message":)", error);
    if (message == std::string_view::npos) break;
    const size_t message_end = EndOfJsonValue(answer, message + 11);
    if (message_end == std::string_view::npos) break;
    out.append(answer.substr(pos, message_end - pos));
    pos = message_end;
    constexpr std::string_view kData = R"(,"data":)";
    if (answer.substr(pos).starts_with(kData)) {
      const size_t data_end = EndOfJsonValue(answer, pos + kData.size());
      if (data_end == std::string_view::npos) break;
      pos = data_end;
    }
  }
  out.append(answer.substr(pos));
  return out;
}

// `answer` with the time of every error's data made empty, so that two
// answers made a second apart compare equal.
inline std::string WithoutErrorTime(std::string_view answer) {
  std::string out;
  size_t pos = 0;
  constexpr std::string_view kTime = R"("timestamp":")";
  for (size_t at; (at = answer.find(kTime, pos)) != std::string_view::npos;) {
    out.append(answer.substr(pos, at - pos + kTime.size()));
    pos = answer.find('"', at + kTime.size());
    if (pos == std::string_view::npos) return out;
  }
  out.append(answer.substr(pos));
  return out;
}

}  // namespace quillfin::testing
