#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "json/bind.h"
#include "json/parse.h"
#include "json/write.h"

namespace quillfin::json {
namespace {

struct Inner {
  std::string name;
  static constexpr auto JsonFields() { return Fields(F("name", &Inner::name)); }
};

// Holds one member of each kind the reader tests need. The integer widths differ on purpose of the
// range cases: 300 is too large for small, 70000 for weight and 2147483648 for limit. The zero
// defaults are what a case sees when a member was left unchanged.
struct Probe {
  std::string account;
  int32_t limit = 0;
  uint8_t small = 0;
  uint16_t weight = 0;
  uint32_t count = 0;
  int64_t big = 0;
  double ratio = 0;
  bool flag = false;
  // The optional tells a list that was never filled from one that was filled with no elements.
  std::optional<std::vector<std::string>> names;
  Inner inner;
  Value raw;

  static constexpr auto JsonFields() {
    return Fields(F("account", &Probe::account), F("limit", &Probe::limit),
                  F("small", &Probe::small), F("weight", &Probe::weight), F("count", &Probe::count),
                  F("big", &Probe::big), F("ratio", &Probe::ratio), F("flag", &Probe::flag),
                  F("names", &Probe::names), F("inner", &Probe::inner), F("raw", &Probe::raw));
  }
};

// Reads `text` into a Probe; `error` (when given) receives the read's error
// text, or "" when it read cleanly.
Probe read(std::string_view text, std::string* error = nullptr) {
  Result<Document> doc = Parse(text);
  EXPECT_TRUE(doc.has_value()) << text;
  Probe p;
  // A failed read does not clear p, so the caller gets the members that did read along with the
  // error. The Document ends with this call; a test that wants the exact text of the raw member
  // parses a document of its own.
  Status s = ReadInto(doc->root(), p);
  if (error) *error = s ? "" : s.error().message();
  return p;
}

// Goes from text to tree to text, so the result shows the writer's own form of the input and not
// the spelling that was sent.
std::string writeParsed(std::string_view text) {
  Result<Document> doc = Parse(text);
  EXPECT_TRUE(doc.has_value()) << text;
  Result<std::string> out = Write(doc->root());
  EXPECT_TRUE(out.has_value());
  return *out;
}

TEST(JsonReader, MatchingAndOverwriting) {
  struct Case {
    const char* input;
    std::string account;
    int32_t limit;
  };
  const Case cases[] = {
      {R"({"account":"alice","limit":5})", "alice", 5},
      {R"({"ACCOUNT":"alice","Limit":5})", "alice", 5},      // any letter case
      {R"({"account":"a","account":"b"})", "b", 0},          // later repeat wins
      {R"({"Account":"a","account":"b"})", "b", 0},          // exact and folded alike
      {R"({"account":"a","unknown":[1,{"x":2}]})", "a", 0},  // unknown members ignored
      {R"({"account":null,"limit":null})", "", 0},           // null leaves unchanged
      {"{\"accou\xE2\x84\xAAnt\":1}", "", 0},                // no partial name matches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The starting text differs from "", so the check below passes only if the read really stored
    // a clean result.
    std::string error = "not read";
    Probe p = read(c.input, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(p.account, c.account);
    EXPECT_EQ(p.limit, c.limit);
  }
  // Unicode simple folding: the Kelvin sign folds to k.
  Probe kelvin = read("{\"FLAG\":true,\"ran\xE2\x84\xAA\":1}");
  EXPECT_TRUE(kelvin.flag);
}

TEST(JsonReader, KindsAndRanges) {
  struct Case {
    const char* input;
    const char* error;  // "" for a clean read
  };
  const Case cases[] = {
      {R"({"limit":12})", ""},
      {R"({"limit":-1})", ""},
      // 12.0 is not a whole literal.
      {R"({"limit":12.0})", "field limit: json: cannot unmarshal number 12.0 into integer"},
      {R"({"limit":1e3})", "field limit: json: cannot unmarshal number 1e3 into integer"},
      {R"({"limit":"12"})", "field limit: json: cannot unmarshal string into integer"},
      {R"({"limit":2147483648})",
       "field limit: json: cannot unmarshal number 2147483648 into integer"},
      {R"({"count":-1})", "field count: json: cannot unmarshal number -1 into unsigned integer"},
      {R"({"count":4294967295})", ""},
      {R"({"small":300})", "field small: json: cannot unmarshal number 300 into unsigned integer"},
      {R"({"weight":70000})",
       "field weight: json: cannot unmarshal number 70000 into unsigned integer"},
      {R"({"weight":65535})", ""},
      {R"({"big":-9223372036854775808})", ""},
      {R"({"ratio":-0.5})", ""},
      {R"({"ratio":12})", ""},
      {R"({"ratio":"1"})", "field ratio: json: cannot unmarshal string into number"},
      {R"({"flag":1})", "field flag: json: cannot unmarshal number 1 into bool"},
      {R"({"account":true})", "field account: json: cannot unmarshal bool into string"},
      {R"({"names":["a","b"]})", ""},
      {R"({"names":["a",1]})", "field names: json: cannot unmarshal number 1 into string"},
      {R"({"names":{}})", "field names: json: cannot unmarshal object into array"},
      {R"({"inner":{"name":"x"}})", ""},
      {R"({"inner":[]})", "field inner: json: cannot unmarshal array into object"},
      {R"({"raw":{"any":[1,"x"]}})", ""},
      // A number beyond a double's range is no value of any kind; one too
      // small for a double is zero.
      {R"({"ratio":1e400})", "field ratio: json: cannot unmarshal number 1e400 into number"},
      {R"({"ratio":-1.7976931348623157e309})",
       "field ratio: json: cannot unmarshal number -1.7976931348623157e309 into number"},
      {R"({"ratio":1e-400})", ""},
      {R"({"limit":1e400})", "field limit: json: cannot unmarshal number 1e400 into integer"},
      {R"({"raw":{"any":[1,1e400]}})", "field raw: json: cannot unmarshal number 1e400 into value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string error = "not read";
    read(c.input, &error);
    EXPECT_EQ(error, c.error);
  }
}

TEST(JsonReader, FailedReadStillFillsOtherMembers) {
  std::string error;
  Probe p = read(R"({"account":"alice","limit":"x","names":["a",2,"c"],"flag":true})", &error);
  // The first bad member is the one named.
  EXPECT_EQ(error, "field limit: json: cannot unmarshal string into integer");
  EXPECT_EQ(p.account, "alice");
  EXPECT_TRUE(p.flag);
  ASSERT_TRUE(p.names.has_value());
  // The element that does not read keeps its place as an empty string, so "c" stays at index 2.
  // The bad 2 is an error too, but limit came first and is the one reported.
  EXPECT_EQ(*p.names, (std::vector<std::string>{"a", "", "c"}));
}

// A missing member and a null both leave the optional without a value, while [] gives it an empty
// list. The difference survives writing: the first is written as null, the second as [].
TEST(JsonReader, ListsKnowWhetherTheyWereFilled) {
  EXPECT_FALSE(read(R"({})").names.has_value());
  EXPECT_FALSE(read(R"({"names":null})").names.has_value());
  Probe empty = read(R"({"names":[]})");
  ASSERT_TRUE(empty.names.has_value());
  EXPECT_TRUE(empty.names->empty());
  Result<std::string> never = Encode(read("{}"));
  ASSERT_TRUE(never.has_value());
  EXPECT_NE(never->find(R"("names":null)"), std::string::npos);
  Result<std::string> set = Encode(empty);
  EXPECT_NE(set->find(R"("names":[])"), std::string::npos);
}

TEST(JsonReader, ShapesAndAbsence) {
  Probe p;
  // A default-constructed Value stands for something absent, which is not the same as a JSON null:
  // the absent one fails to read, the null reads cleanly into both a record and a list.
  EXPECT_FALSE(ReadsCleanly(Value(), p)) << "absent params match no shape";
  EXPECT_TRUE(ReadsCleanly(Value::Null(), p)) << "null reads as an object without members";
  std::vector<Value> list;
  EXPECT_TRUE(ReadsCleanly(Value::Null(), list));
  for (const char* notObject : {"[]", "\"x\"", "1", "true"}) {
    SCOPED_TRACE(notObject);
    Result<Document> doc = Parse(notObject);
    ASSERT_TRUE(doc.has_value());
    EXPECT_FALSE(ReadsCleanly(doc->root(), p));
  }
  Result<Document> doc = Parse(R"([{"account":"a"},{"account":"b"}])");
  std::vector<Probe> probes;
  ASSERT_TRUE(ReadsCleanly(doc->root(), probes));
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[1].account, "b");
  // A raw member keeps its exact text while the document lives.
  Result<Document> raw = Parse(R"({"raw": { "b" : 1,  "a":[ 2 ] } })");
  Probe withRaw;
  ASSERT_TRUE(ReadsCleanly(raw->root(), withRaw));
  // The span runs from the opening to the closing brace with the inner spaces untouched, and
  // leaves out the space before the brace and after it.
  EXPECT_EQ(withRaw.raw.raw(), R"({ "b" : 1,  "a":[ 2 ] })");
}

TEST(JsonParse, RawSpansEndAtTheClosingQuote) {
  // Escaped quotes and backslashes inside strings, and a closing quote after
  // an even run of backslashes.
  const std::vector<std::string> strings = {
      R"("")",       R"("a")",    R"("\"")",     R"("\\")",   R"("\\\"")",
      R"("x\"y\"")", R"("\\\\")", R"("\u0022")", R"("\/\n")", "\"" + std::string(300, 'z') + "\"",
  };
  std::string text = "[";
  for (size_t i = 0; i < strings.size(); ++i) {
    // Each string is added twice, once bare and once inside an object, with spaces around the
    // commas. For "a" this appends "a" , {"k":"a"}, so a span that ran on past its closing quote
    // or brace would pick up extra characters.
    text += (i ? " , " : "") + strings[i] + R"( , {"k":)" + strings[i] + "}";
  }
  text += "]";
  Result<Document> doc = Parse(text);
  ASSERT_TRUE(doc.has_value()) << text;
  // Ten strings give twenty items: string i is at index 2i and the object around it at 2i + 1.
  ASSERT_EQ(doc->root().items().size(), 2 * strings.size());
  for (size_t i = 0; i < strings.size(); ++i) {
    SCOPED_TRACE(strings[i]);
    EXPECT_EQ(doc->root().items()[2 * i].raw(), strings[i]);
    EXPECT_EQ(doc->root().items()[2 * i + 1].raw(), R"({"k":)" + strings[i] + "}");
  }
}

// A ValueRef holds a pointer to a value inside the document's tree instead of a copy, so the
// document has to outlive the record. The pointer stays null for a member that was not sent.
TEST(JsonReader, ValueRefPointsIntoTheTree) {
  struct Refs {
    ValueRef body;
    ValueRef other;
    static constexpr auto JsonFields() {
      return Fields(F("body", &Refs::body), F("other", &Refs::other));
    }
  };
  Result<Document> doc = Parse(R"({"body":{"b":[1, 2]},"BODY":null,"x":1})");
  ASSERT_TRUE(doc.has_value());
  Refs refs;
  ASSERT_TRUE(ReadsCleanly(doc->root(), refs));
  // The later, case-folded "BODY" wins as for any field; "other" is unread.
  ASSERT_NE(refs.body.value, nullptr);
  // The tree keeps repeated members in the order sent, so index 1 is "BODY". Comparing addresses,
  // not values, shows that nothing was copied.
  EXPECT_EQ(refs.body.value, &doc->root().members()[1].second);
  EXPECT_TRUE(refs.body.value->is_null());
  EXPECT_EQ(refs.other.value, nullptr);
  // A reference to a JSON null and a reference that was never set are both written as null, so the
  // text alone cannot tell them apart.
  EXPECT_EQ(*Encode(refs), R"({"body":null,"other":null})");
  // A ValueRef can also be read directly, without a record around it. This moves body from the
  // null to the object of the first member, while other stays as it was.
  ASSERT_TRUE(ReadsCleanly(doc->root().members()[0].second, refs.body));
  EXPECT_EQ(*Encode(refs), R"({"body":{"b":[1,2]},"other":null})");
  EXPECT_FALSE(ReadsCleanly(Value(), refs.body)) << "absent reads as nothing";
}

// The parsed document of `text`, or none for nullptr (absent params).
std::optional<Document> parsedOrAbsent(const char* text) {
  // The null pointer has to be handled before Parse, since it is no text at all. It differs from
  // "", which Parse refuses as an error.
  if (text == nullptr) return std::nullopt;
  Result<Document> doc = Parse(text);
  EXPECT_TRUE(doc.has_value()) << text;
  // A failed parse has already been reported by the check above. Returning no document lets the
  // case go on as if the params were absent, without reaching into a failed result.
  return doc ? std::optional<Document>(std::move(*doc)) : std::nullopt;
}

// Returns a reference, so the absent value is static and outlives the call. A real root lives
// inside doc, so callers keep the optional in a variable for as long as they use the reference.
const Value& rootOf(const std::optional<Document>& doc) {
  static const Value absent;
  return doc ? doc->root() : absent;
}

// The quotes set an empty text, shown as "", apart from a slot without a value, shown as a bare
// dash.
std::string textOr(const Lenient<std::string>& t) { return t.value ? "\"" + *t.value + "\"" : "-"; }
// std::to_string writes six decimals, which is why 2.5 is expected as 2.500000.
std::string numberOr(const Lenient<double>& n) { return n.value ? std::to_string(*n.value) : "-"; }

// The array needs at least as many elements as the tuple has slots. A shorter one is refused
// before anything is stored: ["a"] leaves the slots at "/0" and not "a/0". Unlike a record or a
// list, a tuple does not accept null in place of its array.
TEST(JsonReader, PositionalTuples) {
  struct Case {
    const char* input;
    const char* error;  // "" for a clean read
    const char* want;   // the slots after the read
  };
  const Case cases[] = {
      {R"(["a",5])", "", "a/5"},
      {R"(["a",5,"extra",{}])", "", "a/5"},  // elements past the last slot are ignored
      {R"([null,null])", "", "/0"},          // null leaves a slot unchanged
      {R"(["a"])", "json: cannot unmarshal array of length 1 into 2 positions", "/0"},
      {"[]", "json: cannot unmarshal array of length 0 into 2 positions", "/0"},
      {"null", "json: cannot unmarshal null into array", "/0"},
      {R"({"0":"a","1":5})", "json: cannot unmarshal object into array", "/0"},
      {R"("a")", "json: cannot unmarshal string into array", "/0"},
      // A bad element fails the read; the other slot is still filled.
      {"[5,7]", "element 0: json: cannot unmarshal number 5 into string", "/7"},
      {R"(["a",-1])", "element 1: json: cannot unmarshal number -1 into unsigned integer", "a/0"},
      {R"([1,"x"])", "element 0: json: cannot unmarshal number 1 into string", "/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::optional<Document> doc = parsedOrAbsent(c.input);
    std::tuple<std::string, uint32_t> slots;
    Status s = ReadInto(rootOf(doc), slots);
    EXPECT_EQ(s ? "" : s.error().message(), c.error);
    // Joins the slots as text, slash, number, so untouched slots read "/0".
    EXPECT_EQ(std::get<0>(slots) + "/" + std::to_string(std::get<1>(slots)), c.want);
  }
  std::tuple<std::string> one;
  // An absent value gives the same message here as absent params do when no shape is accepted.
  EXPECT_EQ(ReadInto(Value(), one).error().message(), "unexpected end of JSON input");
}

// A lenient slot that cannot take its element stays without a value and does not fail the read
// around it. That is why every case here must read cleanly, even [5,"x"], where neither element
// fits.
TEST(JsonReader, LenientSlotsSkipWhatDoesNotRead) {
  struct Case {
    const char* input;
    const char* want;
  };
  const Case cases[] = {
      {R"(["a",2.5])", "\"a\"/2.500000"},
      {R"(["",0])", "\"\"/0.000000"},  // an empty text and a zero are values
      {R"([5,"x"])", "-/-"},
      {"[null,null]", "-/-"},
      {R"([[],{}])", "-/-"},
      {R"(["a",true,"more"])", "\"a\"/-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::optional<Document> doc = parsedOrAbsent(c.input);
    std::tuple<Lenient<std::string>, Lenient<double>> slots;
    ASSERT_TRUE(ReadsCleanly(rootOf(doc), slots));
    EXPECT_EQ(textOr(std::get<0>(slots)) + "/" + numberOr(std::get<1>(slots)), c.want);
  }
  // A lenient record takes an object that reads cleanly only.
  Result<Document> records = Parse(R"([{"account":"a"},{"account":5},"x",{"limit":3}])");
  std::vector<Lenient<Probe>> probes;
  ASSERT_TRUE(ReadsCleanly(records->root(), probes));
  // Entries that did not read still count, so an index in the list matches the index in the array
  // that was sent.
  ASSERT_EQ(probes.size(), 4u);
  EXPECT_EQ(probes[0].value->account, "a");
  EXPECT_FALSE(probes[1].value.has_value());
  EXPECT_FALSE(probes[2].value.has_value());
  EXPECT_EQ(probes[3].value->limit, 3);

  Result<Document> texts = Parse(R"(["a",1,null,"b",[],""])");
  std::vector<Lenient<std::string>> list;
  ASSERT_TRUE(ReadsCleanly(texts->root(), list));
  // ValuesOf drops the entries without a value and keeps the order of the rest. The 1, the null
  // and the [] go, while the empty text stays because it did read.
  EXPECT_EQ(ValuesOf(list), (std::vector<std::string>{"a", "b", ""}));
}

// The shapes a profile-style handler accepts, in order.
Result<std::string> accountParam(const Value& params) {
  // The shapes are tried in this order and the first that reads cleanly and is not declined wins.
  // NonEmpty declines an empty account in the first shape only, so {"account":""} is refused while
  // [{"account":""}] yields an empty name through the second.
  return FirstShape<std::string>(params,
                                 As<Probe>(NonEmpty(&Probe::account)),  // {"account": name}
                                 FrontOf<Probe>(&Probe::account),       // [{"account": name}]
                                 FrontOf<std::string>());               // [name, ...]
}

// When no shape fits, the error is that of the first shape, whichever came closest. For
// ["carol",1] the last shape fails because the whole list must read as strings, not just its
// front, yet the message is about an array where an object was wanted.
TEST(JsonShapes, FirstShapeThatReadsCleanly) {
  struct Case {
    const char* input;  // nullptr: absent params
    const char* want;   // the account, or the error text
  };
  const Case cases[] = {
      {R"({"account":"alice","limit":3})", "alice"},
      {R"([{"account":"bob"}])", "bob"},
      {R"([{"account":""}])", ""},  // the second shape takes an empty name
      {R"(["carol","x"])", "carol"},
      {R"(["carol",1])", "error: no accepted shape: json: cannot unmarshal array into object"},
      {R"({"account":""})",
       "error: no accepted shape: json: reads cleanly but lacks the needed value"},
      {"null", "error: no accepted shape: json: reads cleanly but lacks the needed value"},
      {R"({"account":5})",
       "error: no accepted shape: field account: json: cannot unmarshal number 5 into string"},
      {"[]", "error: no accepted shape: json: cannot unmarshal array into object"},
      {"7", "error: no accepted shape: json: cannot unmarshal number 7 into object"},
      {nullptr, "error: no accepted shape: unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input ? c.input : "(absent)");
    std::optional<Document> doc = parsedOrAbsent(c.input);
    Result<std::string> account = accountParam(rootOf(doc));
    // The prefix keeps an error text from being mistaken for an account, and lets one column hold
    // both outcomes.
    EXPECT_EQ(account ? *account : "error: " + account.error().message(), c.want);
  }
}

struct Window {
  std::string account;
  int32_t limit = 0;
  static constexpr auto JsonFields() {
    return Fields(F("account", &Window::account), F("limit", &Window::limit));
  }
};

TEST(JsonShapes, PositionsWhenAndWhatWasRead) {
  using Text = Lenient<std::string>;
  using Number = Lenient<double>;
  auto positional = [](const Text& account, const Number& limit = {}) {
    return Window{account.value.value_or("?"),
                  limit.value ? static_cast<int32_t>(*limit.value) : -1};
  };
  auto window = [&](const Value& params) {
    // The order decides the result. [{"account":"b","limit":4}] is too short for two positions but
    // fits one, whose lenient slot skips the object, so it gives "?/-1" and never reaches FrontOf.
    // [] is too short for both, is no object and has no front, so the last shape returns an
    // untouched Window.
    return FirstShape<Window>(params, Positions<Text, Number>(positional),  // [account, limit, ...]
                              Positions<Text>(positional),                  // [account]
                              As<Window>(When([](const Window& w) { return w.limit > 0; })),
                              FrontOf<Window>(),        // [{"account", "limit"}, ...]
                              AsFarAsReads<Window>());  // what the object read did fill
  };
  struct Case {
    const char* input;
    const char* want;
  };
  const Case cases[] = {
      {R"(["a",3])", "a/3"},
      {R"(["a",2.9,"x"])", "a/2"},
      {R"([5,"x"])", "?/-1"},  // lenient slots: wrong kinds are skipped
      {R"(["a"])", "a/-1"},
      {R"([{"account":"b","limit":4}])", "?/-1"},  // the positional shapes come first
      {R"({"account":"c","limit":5})", "c/5"},
      {R"({"account":"c","limit":0})", "c/0"},    // declined by When, kept by the last shape
      {R"({"account":"d","limit":"x"})", "d/0"},  // a failed read keeps what it filled
      {"[]", "/0"},
      {nullptr, "/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input ? c.input : "(absent)");
    std::optional<Document> doc = parsedOrAbsent(c.input);
    Result<Window> w = window(rootOf(doc));
    ASSERT_TRUE(w.has_value()) << "the last shape always yields";
    EXPECT_EQ(w->account + "/" + std::to_string(w->limit), c.want);
  }
  // Without the last shape, an array of objects reaches FrontOf.
  Result<Document> objects = Parse(R"([{"account":"b","limit":4}])");
  // An array is no object, so As fails and FrontOf reads the first element as a Window.
  Result<Window> front = FirstShape<Window>(objects->root(), As<Window>(), FrontOf<Window>());
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(front->account, "b");
  Result<Document> empty = Parse("[]");
  // FrontOf is the only shape here, so its own message for an empty array becomes visible.
  EXPECT_EQ(FirstShape<Window>(empty->root(), FrontOf<Window>()).error().message(),
            "no accepted shape: json: empty array");
}

TEST(JsonShapes, AnOptionalResultIsTakenAsItIs) {
  // A pick returning the result type itself never declines, nullopt included.
  using Names = std::optional<std::vector<std::string>>;
  Result<Document> unnamed = Parse(R"({"account":"a"})");
  Result<Names> names = FirstShape<Names>(unnamed->root(), As<Probe>(&Probe::names),
                                          FrontOf<std::vector<std::string>>());
  ASSERT_TRUE(names.has_value());
  // There are two layers: the Result holds a value, and that value is an optional without a list.
  // Had the pick declined, FrontOf would have failed on the object and the Result would hold an
  // error.
  EXPECT_FALSE(names->has_value());
  Result<Document> lists = Parse(R"([["x","y"]])");
  names = FirstShape<Names>(lists->root(), As<Probe>(&Probe::names),
                            FrontOf<std::vector<std::string>>());
  ASSERT_TRUE(names.has_value());
  // The array does not read as a Probe, so FrontOf supplies the list, taking the inner array and
  // not the outer one.
  EXPECT_EQ(*names, (std::vector<std::string>{"x", "y"}));
}

TEST(JsonParse, RejectsWhatIsNotOneValue) {
  for (const char* bad : {"", "   ", "{", "[1,]", "[1] x", "{} {}", "nul", "[01]", "[1e]"}) {
    SCOPED_TRACE(bad);
    Result<Document> doc = Parse(bad);
    ASSERT_FALSE(doc.has_value());
    // Validate refuses what Parse refuses, with the same message.
    Status valid = Validate(bad);
    ASSERT_FALSE(valid.has_value());
    EXPECT_EQ(valid.error().message(), doc.error().message());
  }
  EXPECT_TRUE(Parse(" \n{\"a\":1}\t ").has_value());
  // ... and accepts what Parse accepts, repairs included.
  for (const char* good :
       {" \n{\"a\":1}\t ", "[\"a\xFF\"]", R"(["\ud800"])", "[18446744073709551616]", "null",
        "[1e400]", R"({"a":[-1.7976931348623157e309,"\ud800"]})"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(Parse(good).has_value());
    EXPECT_TRUE(Validate(good).has_value());
  }
  EXPECT_TRUE(IsValidUtf8("a\xC3\xA9"));
  EXPECT_FALSE(IsValidUtf8("a\xC3"));
}

// ParseTopLevel accepts and refuses what Parse does, and lists an object's
// members as Parse's tree holds them: keys, kinds, exact texts and decoded
// strings, repairs included; a member's text parses to the member's tree.
TEST(JsonParse, TopLevelListsWhatTheTreeHolds) {
  for (const char* bad : {"", "   ", "{", "[1,]", "{\"a\":1} x", "{\"a\":[1e+]}", "nul"}) {
    SCOPED_TRACE(bad);
    Result<Document> doc = Parse(bad);
    Result<TopLevel> top = ParseTopLevel(bad);
    ASSERT_FALSE(doc.has_value());
    ASSERT_FALSE(top.has_value());
    EXPECT_EQ(top.error().message(), doc.error().message());
  }
  const std::string objects[] = {
      R"({"jsonrpc":"2.0","method":"m","params":[["alice","bob"]],"id":1})",
      " { \"a\" : [ 1 , { \"b\" : \"x\\\"y\" } ] ,\n\"a\":null, \"n\":-1.5e3 , \"t\":true } ",
      R"({"s":"\u00e9\ud800\n","big":18446744073709551616123,"o":{},"e":[]})",
      R"({"huge":[1e400,-1E+999,1e-400],"a":1})",
      "{\"bad\":\"a\xFF\",\"k\xFE\":1}",
      "{}",
  };
  for (const std::string& text : objects) {
    SCOPED_TRACE(text);
    Result<Document> doc = Parse(text);
    Result<TopLevel> top = ParseTopLevel(text);
    ASSERT_TRUE(doc.has_value());
    ASSERT_TRUE(top.has_value());
    ASSERT_EQ(top->kind(), Kind::kObject);
    const std::vector<Member>& want = doc->root().members();
    ASSERT_EQ(top->members().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const TopLevel::Member& got = top->members()[i];
      EXPECT_EQ(got.key, want[i].first);
      EXPECT_EQ(got.kind, want[i].second.kind());
      EXPECT_EQ(got.raw, want[i].second.raw());
      EXPECT_EQ(got.text, want[i].second.is_string() ? want[i].second.as_string() : "");
      Result<Document> member = Parse(got.raw);
      ASSERT_TRUE(member.has_value());
      EXPECT_EQ(member->root(), want[i].second);
    }
  }
  for (const char* other : {"null", "[1,2]", "\"x\"", "5"}) {
    SCOPED_TRACE(other);
    Result<TopLevel> top = ParseTopLevel(other);
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->kind(), Parse(other)->root().kind());
    EXPECT_TRUE(top->members().empty());
  }
}

// Asked for a member's tree, ParseTopLevel builds, in the same parse, the
// tree Parse gives for that member's text, for each member of that key whose
// members before it the caller wants it for, and lists the members as it
// does without trees.
TEST(JsonParse, TopLevelBuildsTheTreesAskedFor) {
  for (const char* bad : {"", "{", "{\"params\":[1,]}", "{\"params\":1} x"}) {
    SCOPED_TRACE(bad);
    Result<TopLevel> top =
        ParseTopLevel(bad, "params", [](const std::vector<TopLevel::Member>&) { return true; });
    ASSERT_FALSE(top.has_value());
    EXPECT_EQ(top.error().message(), Parse(bad).error().message());
  }
  const std::string objects[] = {
      R"({"jsonrpc":"2.0","method":"m","params":[{"a":"\u00e9","n":1.50}],"id":1})",
      " { \"params\" : [ 1 , { \"b\" : \"x\\\"y\" } ] ,\n\"method\":null, \"params\":{} } ",
      "{\"params\":\"a\xFF\",\"big\":18446744073709551616123,\"params\":[\"\\ud800\"]}",
      R"({"id":1,"params":18446744073709551616123})",
      R"({"id":1})",
  };
  for (const std::string& text : objects) {
    SCOPED_TRACE(text);
    Result<TopLevel> plain = ParseTopLevel(text);
    ASSERT_TRUE(plain.has_value());
    for (bool wanted : {true, false}) {
      std::vector<size_t> asked;  // how many members were listed before each ask
      Result<TopLevel> top =
          ParseTopLevel(text, "params", [&](const std::vector<TopLevel::Member>& before) {
            asked.push_back(before.size());
            return wanted;
          });
      ASSERT_TRUE(top.has_value());
      ASSERT_EQ(top->members().size(), plain->members().size());
      std::vector<size_t> expected_asks;
      for (size_t i = 0; i < top->members().size(); ++i) {
        const TopLevel::Member& got = top->members()[i];
        const TopLevel::Member& want = plain->members()[i];
        EXPECT_EQ(got.key, want.key);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.raw, want.raw);
        EXPECT_EQ(got.text, want.text);
        if (got.key != "params" || !wanted) {
          EXPECT_TRUE(got.tree.is_absent());
        } else {
          Result<Document> member = Parse(got.raw);
          ASSERT_TRUE(member.has_value());
          EXPECT_EQ(got.tree, member->root());
          EXPECT_EQ(got.tree.raw(), got.raw);
        }
        if (got.key == "params") expected_asks.push_back(i);
      }
      EXPECT_EQ(asked, expected_asks);
    }
  }
}

TEST(JsonParse, InvalidUtf8ReadsAsReplacement) {
  // The literal is split after FF because a hex escape takes every hex digit that follows, and the
  // b would be read as part of it.
  Result<Document> doc = Parse(
      "[\"a\xFF"
      "b\xC3\"]");
  ASSERT_TRUE(doc.has_value());
  // Each of the two bad bytes becomes one U+FFFD, which is EF BF BD in UTF-8, and the letters
  // around them are kept.
  EXPECT_EQ(doc->root().items()[0].as_string(),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // Lone UTF-16 surrogate escapes read as U+FFFD too; proper pairs are kept.
  Result<Document> escapes = Parse(R"(["\ud800x", "\udc00", "\ud83d\ude00", "\\ud800"])");
  ASSERT_TRUE(escapes.has_value());
  EXPECT_EQ(escapes->root().items()[0].as_string(), "\xEF\xBF\xBDx");
  EXPECT_EQ(escapes->root().items()[1].as_string(), "\xEF\xBF\xBD");
  EXPECT_EQ(escapes->root().items()[2].as_string(), "\xF0\x9F\x98\x80");
  // Here the backslash is itself escaped, so the text is an ordinary backslash followed by ud800
  // and must not be taken for a surrogate.
  EXPECT_EQ(escapes->root().items()[3].as_string(), "\\ud800");
}

TEST(JsonParse, IntegersBeyond64BitsAreNumbers) {
  // A one with 300 zeros is far beyond any 64-bit integer but still within the range of a double,
  // which ends near 1.8e308.
  const std::string hundreds = "1" + std::string(300, '0');
  const std::string cases[] = {
      "-9223372036854775809",  "9223372036854775808000", "18446744073709551616",
      "-18446744073709551616", "-9999999999999999999",   hundreds,
      "-" + hundreds,
  };
  for (const std::string& literal : cases) {
    SCOPED_TRACE(literal);
    // Beside a lone surrogate, which needs a repair of its own.
    const std::string text =
        R"({"raw":)" + literal + R"(,"ratio":)" + literal + R"(,"account":"\ud800"})";
    Result<Document> doc = Parse(text);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    const Value* raw = doc->root().Find("raw");
    ASSERT_TRUE(raw && raw->is_number());
    EXPECT_EQ(raw->raw(), literal);
    // Whether a literal is whole goes by its spelling, not by whether an integer type can hold it.
    // So this is true although both integer readings below give nothing.
    EXPECT_TRUE(raw->is_whole_literal());
    EXPECT_FALSE(raw->as_int64().has_value());
    EXPECT_FALSE(raw->as_uint64().has_value());
    EXPECT_EQ(raw->as_double(), std::strtod(literal.c_str(), nullptr));
    // The root's text must be exactly what was sent, even though the document needed repairs
    // before its values could be read.
    EXPECT_EQ(doc->root().raw(), text);

    std::string error = "not read";
    Probe p = read(text, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(p.ratio, std::strtod(literal.c_str(), nullptr));
    EXPECT_EQ(p.account, "\xEF\xBF\xBD");
    // A read of its own, because ratio takes the nearest double and reads cleanly while big has to
    // refuse the same literal.
    read(R"({"big":)" + literal + "}", &error);
    // Out of range for an integer field.
    EXPECT_EQ(error, "field big: json: cannot unmarshal number " + literal + " into integer");
  }
}

// Shared pre-encoded text is written as given and held, not copied, by
// every copy of the value; it reads and compares as the same RawText.
TEST(JsonValue, SharedRawTextIsWrittenAsGivenAndNotCopied) {
  // The text is chosen so that writing it anew would change it: the writer's own form would be
  // {"a":[true],"b":1.5}, with the members sorted and the trailing zero gone.
  auto text = std::make_shared<const std::string>(R"({"b":1.50,"a":[true]})");
  Value shared = Value::SharedRawText(text);
  Value copy = shared;
  // The same address proves that the copy of the value shares the one string instead of holding a
  // second one.
  EXPECT_EQ(&copy.as_string(), text.get());
  EXPECT_EQ(copy, Value::RawText(*text));
  Result<std::string> written = Write(Value::Array().Push(shared).Push(copy));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, "[" + *text + "," + *text + "]");
}

TEST(JsonValue, KeptTextOutlivesItsDocumentAndIsWrittenAsSent) {
  struct Stored {
    std::optional<std::vector<Value>> ops;
    Value other;
    static constexpr auto JsonFields() {
      // Only ops is marked kExactText. The other member holds a similar object without the mark,
      // so the two forms can be compared in one output.
      return Fields(F("ops", &Stored::ops, kExactText), F("other", &Stored::other));
    }
  };
  const std::string sent =
      R"({"ops":[ ["custom", {"x": -9223372036854775808, "b": 1.50, "a": "<\u00e9>"}], 18446744073709551616 ],)"
      R"("other":{"b":1.50,"a":2}})";
  // Declared outside the block below, so the document and its text are gone by the time the record
  // is examined and written.
  Stored s;
  {
    Result<Document> doc = Parse(sent);
    ASSERT_TRUE(doc.has_value());
    ASSERT_TRUE(ReadsCleanly(doc->root(), s));
  }
  ASSERT_TRUE(s.ops.has_value());
  ASSERT_EQ(s.ops->size(), 2u);
  // A kept value has no raw span left, at the top or deeper down, as the text it would point into
  // has ended. Its items and strings can still be read.
  EXPECT_TRUE((*s.ops)[0].raw().empty());
  EXPECT_TRUE((*s.ops)[0].items()[1].raw().empty());
  EXPECT_EQ((*s.ops)[0].items()[0].as_string(), "custom");
  // Kept values are written exactly as sent (white space aside); the others
  // as the writer writes a map.
  EXPECT_EQ(
      *Encode(s),
      R"({"ops":[["custom",{"x":-9223372036854775808,"b":1.50,"a":"<\u00e9>"}],18446744073709551616],)"
      R"("other":{"a":2,"b":1.5}})");
  // A kept copy reads back the same.
  Result<Document> again = Parse(*Encode(s));
  ASSERT_TRUE(again.has_value());
  Stored back;
  ASSERT_TRUE(ReadsCleanly(again->root(), back));
  // Compares the written texts, which would also show a change in spelling, such as 1.50 turning
  // into 1.5 on the second trip.
  EXPECT_EQ(*Encode(back), *Encode(s));
}

// Parsed numbers are written as doubles with the fewest digits that identify them, so
// 12345678901234567890 comes out as 12345678901234567000. An exponent is used from 1e21 up and for
// small values such as 1e-7, while 0.000001 stays plain. The characters <, > and & are escaped,
// and so are U+2028 and U+2029; an escaped slash loses its backslash.
TEST(JsonWriter, Forms) {
  struct Case {
    const char* input;
    const char* want;
  };
  const Case cases[] = {
      {R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})"},  // sorted, last repeat wins
      {R"([10000, 1.0, 1e3, 16450459302631, -0.5])", "[10000,1,1000,16450459302631,-0.5]"},
      {"[1e21, 1e-7, 0.000001, 123456789012345678901234]",
       "[1e+21,1e-7,0.000001,1.2345678901234569e+23]"},
      {"[1.5e-7, 2.5e300, 0.1]", "[1.5e-7,2.5e+300,0.1]"},
      {"[12345678901234567890, 123456789012345678, 0.00012, -0.0, -2.5e-9, 999999999999999999999]",
       "[12345678901234567000,123456789012345680,0.00012,-0,-2.5e-9,1e+21]"},
      {R"(["<a href=\"x\">&</a>"])", R"(["\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e"])"},
      {R"(["\u2028\u2029\n\t\u0001\/"])", R"(["\u2028\u2029\n\t\u0001/"])"},
      {R"({"z":{"y":[true,false,null]}})", R"({"z":{"y":[true,false,null]}})"},
      {"[\"\xF0\x9F\x9B\xB8\"]", "[\"\xF0\x9F\x9B\xB8\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(writeParsed(c.input), c.want);
  }
}

TEST(JsonWriter, RecordsKeepOrderAndOmitEmpty) {
  struct Rec {
    std::string b;
    std::string a;
    std::string key;
    uint32_t n = 7;
    static constexpr auto JsonFields() {
      return Fields(F("b", &Rec::b), F("a", &Rec::a), F("key", &Rec::key, kOmitEmpty),
                    F("n", &Rec::n));
    }
  };
  Rec r{"2", "1", "", 7};
  EXPECT_EQ(*Encode(r), R"({"b":"2","a":"1","n":7})");
  r.key = "k";
  EXPECT_EQ(*Encode(r), R"({"b":"2","a":"1","key":"k","n":7})");
  Value built =
      Value::Record().Set("z", Value::Int(-1)).Set("a", Value::Uint(18446744073709551615u));
  EXPECT_EQ(*Write(built), R"({"z":-1,"a":18446744073709551615})");
  EXPECT_EQ(*Write(Value::Object().Set("z", ToValue(r)).Set("a", Value::Double(0.25))),
            R"({"a":0.25,"z":{"b":"2","a":"1","key":"k","n":7}})");

  // A record whose field names need escaping has them escaped like any text.
  struct Odd {
    uint32_t plain = 1;
    uint32_t quoted = 2;
    uint32_t tag = 3;
    static constexpr auto JsonFields() {
      return Fields(F("plain", &Odd::plain), F("say \"hi\"", &Odd::quoted), F("<b>", &Odd::tag));
    }
  };
  EXPECT_EQ(*Encode(Odd{}), R"({"plain":1,"say \"hi\"":2,"\u003cb\u003e":3})");
}

TEST(JsonWriter, NonFiniteNumbersFail) {
  EXPECT_FALSE(Write(Value::Double(std::nan(""))).has_value());
  // JSON has no form for an infinity or a NaN, and one such number inside an array makes the whole
  // write fail.
  EXPECT_FALSE(
      Write(Value::Array({Value::Double(std::numeric_limits<double>::infinity())})).has_value());
}

// A record of every kind a stored record holds.
struct Kept {
  struct Mana {
    double current = 0;
    int64_t at = 0;
    static constexpr auto JsonFields() {
      return Fields(F("current", &Mana::current), F("at", &Mana::at));
    }
    // Compares doubles by value, so a NaN differs even from itself, while -0.0 equals 0.0 and a
    // lost sign would go unnoticed by this comparison.
    friend bool operator==(const Mana&, const Mana&) = default;
  };
  std::string name;
  double power = 0;
  Mana mana;
  std::string note;  // left out when empty
  // Left out only when it has no value; a 0 is written and has to come back as 0.
  std::optional<int64_t> pending;
  std::optional<std::vector<std::string>> votes;
  static constexpr auto JsonFields() {
    return Fields(F("name", &Kept::name), F("power", &Kept::power), F("mana", &Kept::mana),
                  F("note", &Kept::note, kOmitEmpty), F("pending", &Kept::pending, kOmitEmpty),
                  F("votes", &Kept::votes, kOmitEmpty));
  }
  friend bool operator==(const Kept&, const Kept&) = default;
};

// Encodes, parses and reads the record. A failure at any step gives nullopt, which equals no Kept,
// so callers compare the result directly with the record they started from.
std::optional<Kept> readBack(const Kept& k) {
  Result<std::string> text = Encode(k);
  if (!text) return std::nullopt;
  Result<Document> doc = Parse(*text);
  if (!doc) return std::nullopt;
  Kept back;
  if (!ReadInto(doc->root(), back)) return std::nullopt;
  return back;
}

// What ReadsBackAsWritten vouches for reads back equal; what it does not
// is where reading back would change the record.
TEST(JsonWriter, ReadsBackAsWrittenVouchesOnlyForExactRoundTrips) {
  struct Case {
    const char* name;
    // Changes a filled record in the one way the case is about. In the text case the length of 10
    // is given so that the NUL does not end the string: seven single bytes and the three of
    // U+2028.
    void (*change)(Kept&);
    bool known;
  } cases[] = {
      {"plain", [](Kept&) {}, true},
      {"text with escapes and NUL", [](Kept& k) { k.note = std::string("a\"\n<&>\0\u2028", 10); },
       true},
      {"fractions and large integers",
       [](Kept& k) {
         k.power = 0.1;
         // 4e15 is below 2^53, which is 9007199254740992, so it is still vouched for; 1e300 in a
         // later case is not.
         k.mana.current = 4e15;
       },
       true},
      {"empty lists",
       [](Kept& k) {
         // An empty list and a zero count as present, so neither may be dropped by kOmitEmpty and
         // read back as missing.
         k.votes = std::vector<std::string>{};
         k.pending = 0;
       },
       true},
      {"invalid UTF-8", [](Kept& k) { k.name = "caf\xc3"; }, false},
      {"invalid UTF-8 in a list", [](Kept& k) { k.votes = std::vector<std::string>{"\xff"}; },
       false},
      {"a surrogate", [](Kept& k) { k.note = "\xed\xa0\x80"; }, false},
      {"NaN", [](Kept& k) { k.mana.current = std::nan(""); }, false},
      {"minus zero", [](Kept& k) { k.power = -0.0; }, false},
      {"beyond 2^53", [](Kept& k) { k.power = 1e300; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kept k;
    k.name = "alice";
    k.votes = std::vector<std::string>{"bob", "carol"};
    c.change(k);
    EXPECT_EQ(ReadsBackAsWritten(k), c.known);
    // For the other cases only the refusal is checked, since reading such a record back may fail
    // or give a different one.
    if (c.known) {
      EXPECT_EQ(readBack(k), k);
    }
  }
  // Random records: whatever is vouched for reads back equal.
  std::mt19937 rng(7);
  auto text = [&] {
    std::string t(rng() % 6, ' ');
    // About one character in four is a byte from 80 to FF, which seldom forms valid UTF-8; the
    // rest are printable ASCII from 20 to 7E. Lengths run from 0 to 5, so empty texts occur as
    // well.
    for (char& ch : t)
      ch = static_cast<char>(rng() % 4 == 0 ? 0x80 + rng() % 128 : 0x20 + rng() % 95);
    return t;
  };
  const double numbers[] = {0, 1, -2.5, 1e-7, 123456.789, 9007199254740991.0, 1e21, -0.0};
  int vouched = 0;
  for (int i = 0; i < 2000; ++i) {
    Kept k;
    k.name = text();
    k.note = text();
    k.power = numbers[rng() % std::size(numbers)];
    // The factor of 0, 1 or 2 adds values the table lacks: -2.5 times 0 is -0.0, and twice
    // 9007199254740991 is beyond 2^53.
    k.mana.current = numbers[rng() % std::size(numbers)] * (rng() % 3);
    if (rng() % 2) k.votes = std::vector<std::string>{text(), text()};
    if (!ReadsBackAsWritten(k)) continue;
    ++vouched;
    ASSERT_EQ(readBack(k), k) << *Encode(k);
  }
  // Guards against an empty success: if nearly every record were refused, the loop would skip them
  // and pass without having compared much.
  EXPECT_GT(vouched, 200);
}

}  // namespace
}  // namespace quillfin::json
