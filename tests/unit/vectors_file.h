// Loads a file of figures computed by public Hive client libraries from the
// repository's test data (tests/data/vectors). A missing or unreadable file
// fails the test: the figures are part of the repository.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "json/parse.h"
#include "json/value.h"

namespace quillfin::testing {

class VectorsFile : public ::testing::Test {
 protected:
  void Load(const std::string& file) {
    const std::string path = std::string(QUILLFIN_VECTORS_DIR) + "/" + file;
    std::ifstream in(path);
    ASSERT_TRUE(in) << "no vectors file at " << path;
    std::stringstream text;
    text << in.rdbuf();
    Result<json::Document> doc = json::Parse(text.str());
    ASSERT_TRUE(doc) << doc.error().message();
    doc_ = std::move(*doc);
  }

  const json::Value& member(const json::Value& v, std::string_view key) {
    const json::Value* found = v.Find(key);
    static const json::Value kAbsent;
    EXPECT_NE(found, nullptr) << key;
    return found ? *found : kAbsent;
  }

  std::string text(const json::Value& v, std::string_view key) {
    return member(v, key).as_string();
  }

  json::Document doc_;
};

}  // namespace quillfin::testing
