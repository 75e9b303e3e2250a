#include "base/json.h"
#include "base/secret_memory.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

// {"n0":0,"n1":1,...,"n<count-1>":...}, then every name of `again` once more
// with its place plus 1000, and the same once more with its place plus 2000.
std::string object_text(int count, std::initializer_list<int> again = {}) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) text += fmt::format(R"("n{}":{},)", i, i);
  for (int round : {1000, 2000}) {
    for (int place : again) text += fmt::format(R"("n{}":{},)", place, place + round);
  }
  text.back() = '}';
  return text;
}

// read_json builds the value itself; it must read every text as Json::parse
// does, and stop where Json::parse stops.
TEST(JsonTest, ReadJsonReadsAsJsonParseDoes) {
  const std::string large = object_text(300, {0, 15, 16, 17, 299});
  const std::string escaped = large.substr(0, large.size() - 1) + R"(,"n\u0031":"one","\u006e20":"twenty"})";
  const std::string texts[] = {
      "null", "true", "-7", "18446744073709551615", "2.5e3", R"("caf\u00e9 \ud83d\ude00")",
      R"({"id":1,"cmd":"x","args":{"b":[1,{"c":null}],"a":"s"}})",
      R"({"a":1,"b":2,"a":3})",  // a repeated name keeps its first place and its last value
      R"([[],{},[[{"x":[]}]]])", " \t{ \"k\" : [ 1 , 2 ] }\n",
      // Objects past the size where names are looked up by hash: repeats at
      // either end and around the size where the index is built, names
      // repeated through escapes, and objects nested in one another's
      // repeated members.
      large, object_text(16, {0, 15}), object_text(17, {16}),
      escaped, R"({"args":)" + large + R"(,"x":[)" + large + "," + escaped + R"(],"args":)" + escaped + "}",
      "[" + object_text(40, {39}).insert(1, R"("deep":)" + large + ",") + "]",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    auto read = read_json(text);
    ASSERT_TRUE(read.has_value());
    const Json parsed = Json::parse(text);
    EXPECT_EQ(*read, parsed);
    EXPECT_EQ(read->dump(), parsed.dump());  // member order too
    const Json copy = copy_json(parsed);
    EXPECT_EQ(copy.dump(), parsed.dump());
  }
  std::string open = object_text(300, {0, 299});
  open.pop_back();
  const std::string faults[] = {"", "{", R"({"a":1,})", "[1 2]", R"("\ud800")", "1 2", "{\"a\":1e999}",
                                open + ",}", open + R"(,"n5":1e999})", open + R"(,"n5":)"};
  for (const std::string& text : faults) {
    SCOPED_TRACE(text.size() > 80 ? "..." + text.substr(text.size() - 40) : text);
    auto read = read_json(text);
    ASSERT_FALSE(read.has_value());
    try {
      const Json parsed = Json::parse(text);
      ADD_FAILURE() << "Json::parse read " << parsed.type_name();
    } catch (const Json::parse_error& error) {
      EXPECT_FALSE(read.error().number_out_of_range);
      EXPECT_EQ(read.error().byte, error.byte);
    } catch (const Json::exception&) {
      EXPECT_TRUE(read.error().number_out_of_range);
    }
  }
}

// The rule itself, not only agreement with Json::parse: on objects small and
// large, alone and nested, each repeated name stays where it first stood and
// holds the value it was given last.
TEST(JsonTest, ARepeatedNameKeepsItsFirstPlaceAndTakesItsLastValue) {
  for (const int count : {1, 15, 16, 17, 1000}) {
    for (const bool nested : {false, true}) {
      SCOPED_TRACE(fmt::format("{} members{}", count, nested ? ", nested" : ""));
      const std::initializer_list<int> again = {count - 1, count / 2, 0};
      std::string text = object_text(count, again);
      Json::object_t want;
      for (int i = 0; i < count; ++i) {
        const bool repeated = std::find(again.begin(), again.end(), i) != again.end();
        want.emplace_back(fmt::format("n{}", i), repeated ? i + 2000 : i);
      }
      Json whole(want);
      if (nested) {
        // As the last value of a repeated member of a large object, one level
        // further in.
        std::string outer = "{";
        Json::object_t outer_want;
        for (int i = 0; i < 40; ++i) {
          outer += fmt::format(R"("o{}":{},)", i, i);
          outer_want.emplace_back(fmt::format("o{}", i), i);
        }
        text = outer + R"("inner":{"gone":true},"last":0,"inner":{"object":)" + text + "}}";
        outer_want.emplace_back("inner", Json::object({{"object", whole}}));
        outer_want.emplace_back("last", 0);
        whole = Json(std::move(outer_want));
      }
      auto read = read_json(text);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->dump(), whole.dump());
    }
  }
}

// The page decides how deep its message nests. A million levels, of arrays
// and of objects whose every level has a member after the deep one (where a
// growing object would copy all it holds), are read, copied and wiped.
TEST(JsonTest, AMillionLevelsAreReadCopiedAndWipedWithoutRecursion) {
  constexpr std::size_t kDepth = 1'000'000;
  std::string arrays = std::string(kDepth, '[') + "\"bottom\"" + std::string(kDepth, ']');
  std::string objects;
  for (std::size_t i = 0; i < kDepth; ++i) objects += R"({"a":)";
  objects += "\"bottom\"";
  for (std::size_t i = 0; i < kDepth; ++i) objects += R"(,"b":1})";
  for (const std::string* text : {&arrays, &objects}) {
    auto read = read_json(*text);
    ASSERT_TRUE(read.has_value());
    Json copy = copy_json(*read);
    wipe_strings(copy);
    // The copy is wiped: its strings are empty, at any depth.
    for (const auto& [root, bottom] : {std::pair<const Json*, const char*>{&*read, "bottom"}, {&copy, ""}}) {
      const Json* value = root;
      std::size_t depth = 0;
      while (value->is_array() || value->is_object()) {
        if (value->is_object()) {
          ASSERT_EQ(value->size(), 2u);
        }
        value = &value->front();
        ++depth;
      }
      EXPECT_EQ(depth, kDepth);
      EXPECT_EQ(*value, bottom);
    }
  }
}

}  // namespace
}  // namespace qv
