#include "base/json.h"
#include "base/secret_memory.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace qv {
namespace {

// read_json builds the value itself; it must read every text as Json::parse
// does, and stop where Json::parse stops.
TEST(JsonTest, ReadJsonReadsAsJsonParseDoes) {
  const char* const texts[] = {
      "null", "true", "-7", "18446744073709551615", "2.5e3", R"("caf\u00e9 \ud83d\ude00")",
      R"({"id":1,"cmd":"x","args":{"b":[1,{"c":null}],"a":"s"}})",
      R"({"a":1,"b":2,"a":3})",  // a repeated name keeps its first place and its last value
      R"([[],{},[[{"x":[]}]]])", " \t{ \"k\" : [ 1 , 2 ] }\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto read = read_json(text);
    ASSERT_TRUE(read.has_value());
    const Json parsed = Json::parse(text);
    EXPECT_EQ(*read, parsed);
    EXPECT_EQ(read->dump(), parsed.dump());  // member order too
    const Json copy = copy_json(parsed);
    EXPECT_EQ(copy.dump(), parsed.dump());
  }
  const char* const faults[] = {"", "{", R"({"a":1,})", "[1 2]", R"("\ud800")", "1 2", "{\"a\":1e999}"};
  for (const char* text : faults) {
    SCOPED_TRACE(text);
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
