// Reading a JSON file whole, for the files the store is started from
// (state files, genesis files). Private to src/state.
//
// Thread safety: a plain function.
#pragma once

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/result.h"
#include "json/parse.h"

namespace quillfin::state {

// The parsed file at `path`. Fails with the file's error, or with "not
// JSON: <cause>".
[[nodiscard]] inline Result<json::Document> ReadJsonFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(std::strerror(errno));
  std::stringstream buffer;
  buffer << in.rdbuf();
  Result<json::Document> doc = json::Parse(buffer.str());
  if (!doc) return Fail("not JSON: " + doc.error().message());
  return doc;
}

}  // namespace quillfin::state
