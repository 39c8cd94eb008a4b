#include "state/kept_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillfin::state {
namespace {

std::shared_ptr<const std::string> text(const std::string& s) {
  return std::make_shared<const std::string>(s);
}

std::string found(const KeptTexts& kept, const std::string& key) {
  std::shared_ptr<const std::string> t = kept.Find(key);
  return t ? *t : "none";
}

// A text read from the store is kept only when no write was reported while
// it was read; a reported write replaces or drops what is kept under its
// keys and leaves other keys alone.
TEST(KeptTexts, KeepsOnlyWhatNoWriteOvertook) {
  struct Case {
    const char* what;
    bool write_between;                  // a write is reported between Mark and Keep
    std::optional<std::string> written;  // what it writes under "a" (nullopt: removes it)
    std::string want;                    // what is kept under "a" afterwards
  };
  const Case cases[] = {
      {"no write meanwhile", false, "new", "read"},
      {"a write of the key meanwhile", true, "new", "none"},
      {"a removal of the key meanwhile", true, std::nullopt, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeptTexts kept(8);
    const uint64_t mark = kept.Mark();
    if (c.write_between) {
      kept.Written({{"a", c.written ? std::optional<std::string_view>(*c.written) : std::nullopt}});
    }
    kept.Keep("a", text("read"), mark);
    EXPECT_EQ(found(kept, "a"), c.want);
  }
  // A write of another key overtakes a read too: the reader cannot tell.
  KeptTexts kept(8);
  uint64_t mark = kept.Mark();
  kept.Written({{"b", "other"}});
  kept.Keep("a", text("read"), mark);
  EXPECT_EQ(found(kept, "a"), "none");
  EXPECT_EQ(found(kept, "b"), "none") << "a write keeps nothing by itself";

  // Kept texts follow the writes of their keys.
  mark = kept.Mark();
  kept.Keep("a", text("1"), mark);
  kept.Keep("b", text("2"), mark);
  kept.Written({{"a", "3"}, {"c", "4"}});
  EXPECT_EQ(found(kept, "a"), "3");
  EXPECT_EQ(found(kept, "b"), "2");
  EXPECT_EQ(found(kept, "c"), "none");
  kept.Written({{"b", std::nullopt}});
  EXPECT_EQ(found(kept, "b"), "none");
  kept.Written({});  // nothing written: a mark taken before still keeps
  mark = kept.Mark();
  kept.Written({});
  kept.Keep("d", text("5"), mark);
  EXPECT_EQ(found(kept, "d"), "5");
}

TEST(KeptTexts, KeepsAtMostItsCapacity) {
  KeptTexts kept(3);
  for (int i = 0; i < 10; ++i) {
    kept.Keep("k" + std::to_string(i), text(std::to_string(i)), kept.Mark());
  }
  int held = 0;
  for (int i = 0; i < 10; ++i) held += kept.Find("k" + std::to_string(i)) != nullptr;
  EXPECT_EQ(held, 3);
  EXPECT_EQ(found(kept, "k9"), "9") << "the newest is kept";
}

}  // namespace
}  // namespace quillfin::state
