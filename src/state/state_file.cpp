#include "state/state_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "json/parse.h"
#include "state/json_file.h"
#include "state/keys.h"

namespace quillfin::state {
namespace {

constexpr std::string_view kFormat = "quillfin-state";

void appendHex(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
}

std::optional<std::string> fromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

}  // namespace

Status WriteStateFile(const State& st, const std::string& path) {
  auto failed = [&](const std::string& cause) {
    return Fail(fmt::format("cannot write state file {}: {}", path, cause));
  };
  Result<std::vector<KeyValue>> entries = st.ScanRange("", "", Direction::kForward, kNoLimit);
  if (!entries) return failed(entries.error().message());
  std::string text =
      fmt::format(R"({{"format":"{}","version":{},"entries":[)", kFormat, kStateFileVersion);
  bool first = true;
  for (const KeyValue& kv : *entries) {
    text.append(first ? "\n[\"" : ",\n[\"");
    first = false;
    appendHex(text, kv.key);
    text.append("\",\"");
    appendHex(text, kv.value);
    text.append("\"]");
  }
  text.append("\n]}\n");
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return failed(std::strerror(errno));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) return failed(std::strerror(errno));
  }
  // Whole or not at all: a reader never meets half a file.
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::string cause = std::strerror(errno);
    std::remove(partial.c_str());
    return failed(cause);
  }
  return Ok();
}

Result<std::vector<KeyValue>> ReadStateFile(const std::string& path) {
  auto failed = [&](const std::string& cause) {
    return Fail(fmt::format("cannot read state file {}: {}", path, cause));
  };
  Result<json::Document> doc = ReadJsonFile(path);
  if (!doc) return failed(doc.error().message());
  const json::Value& root = doc->root();
  const json::Value* format = root.is_object() ? root.Find("format") : nullptr;
  const json::Value* version = root.is_object() ? root.Find("version") : nullptr;
  const json::Value* list = root.is_object() ? root.Find("entries") : nullptr;
  if (!format || !format->is_string() || format->as_string() != kFormat || !version ||
      !version->is_whole_literal() || !version->as_int64() || *version->as_int64() < 1 || !list ||
      !list->is_array()) {
    return failed("not a quillfin state file");
  }
  if (*version->as_int64() > kStateFileVersion) {
    return failed(fmt::format("version {} is newer than this node reads ({})", *version->as_int64(),
                              kStateFileVersion));
  }
  std::vector<KeyValue> entries;
  entries.reserve(list->items().size());
  for (size_t i = 0; i < list->items().size(); ++i) {
    const json::Value& e = list->items()[i];
    std::optional<std::string> key, value;
    if (e.is_array() && e.items().size() == 2 && e.items()[0].is_string() &&
        e.items()[1].is_string()) {
      key = fromHex(e.items()[0].as_string());
      value = fromHex(e.items()[1].as_string());
    }
    if (!key || !value) return failed(fmt::format("entry {} is not two hex texts", i));
    entries.push_back({std::move(*key), std::move(*value)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const KeyValue& a, const KeyValue& b) { return a.key < b.key; });
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].key == entries[i - 1].key) {
      std::string hex;
      appendHex(hex, entries[i].key);
      return failed(fmt::format("key {} appears twice", hex));
    }
  }
  if (!std::binary_search(entries.begin(), entries.end(), KeyValue{std::string(keys::kProps), ""},
                          [](const KeyValue& a, const KeyValue& b) { return a.key < b.key; })) {
    return failed("it holds no chain head");
  }
  return entries;
}

}  // namespace quillfin::state
