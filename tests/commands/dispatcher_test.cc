#include "commands/dispatcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "commands/replies.h"

namespace qv::commands {
namespace {

using testing::call;

// Commands that echo the values they were given, one per kind of argument.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    add_echo("take_id", std::tuple{IntegerArg{"id"}});
    add_echo("take_text", std::tuple{StringArg{"key"}});
    add_echo("take_flag", std::tuple{BooleanArg{"enabled"}});
    add_echo("take_values", std::tuple{StringMapArg{"values"}});
    add_echo("take_two", std::tuple{IntegerArg{"entryId"}, StringArg{"actionId"}});
    dispatcher_.add("take_limit", Runs::kOnCaller, std::tuple{OptionalCountArg{"limit"}},
                    [this](std::optional<std::uint32_t> limit) -> std::expected<Json, std::string> {
                      ++runs_;
                      return limit ? Json(*limit) : Json(nullptr);
                    });
  }

  template <typename... Args>
  void add_echo(std::string_view name, std::tuple<Args...> declared) {
    dispatcher_.add(name, Runs::kOnCaller, declared,
                    [this](typename Args::Value... values) -> std::expected<Json, std::string> {
                      ++runs_;
                      if constexpr (sizeof...(values) == 1) {
                        return Json(values...);
                      } else {
                        return Json::array({Json(values)...});
                      }
                    });
  }

  CommandDispatcher dispatcher_{1};
  int runs_ = 0;
};

struct ArgumentCase {
  std::string_view name;
  std::string_view command;
  std::string_view args;      // JSON text of the request's arguments
  std::string_view accepted;  // JSON text the body echoes; empty when refused
  std::string_view refusal;   // the plain message; empty when accepted
};

constexpr std::string_view kIdRange =
    "expected an integer from -9223372036854775808 to 9223372036854775807";
constexpr std::string_view kLimitRange = "expected null or an integer from 0 to 4294967295";

const ArgumentCase kArgumentCases[] = {
    {"IdPositive", "take_id", R"({"id":5})", "5", ""},
    {"IdNegativeReachesBody", "take_id", R"({"id":-7})", "-7", ""},
    {"IdLargest", "take_id", R"({"id":9223372036854775807})", "9223372036854775807", ""},
    {"IdSmallest", "take_id", R"({"id":-9223372036854775808})", "-9223372036854775808", ""},
    {"ExtraMembersIgnored", "take_id", R"({"id":5,"entryId":"x","more":[1]})", "5", ""},
    {"IdMissing", "take_id", R"({})", "",
     "invalid args `id` for command `take_id`: command take_id missing required key id"},
    {"IdKeyCaseDiffers", "take_id", R"({"Id":5})", "",
     "invalid args `id` for command `take_id`: command take_id missing required key id"},
    {"ArgumentsNotAnObject", "take_id", R"(null)", "",
     "invalid args `id` for command `take_id`: command take_id missing required key id"},
    {"IdOutOfRange", "take_id", R"({"id":9223372036854775808})", "",
     "found the integer 9223372036854775808"},
    {"IdWithFraction", "take_id", R"({"id":5.0})", "", "found the number 5.0"},
    {"IdWithExponent", "take_id", R"({"id":5e0})", "", "found the number 5.0"},
    {"IdString", "take_id", R"({"id":"5"})", "", "found a string"},
    {"IdNull", "take_id", R"({"id":null})", "", "found null"},
    {"IdBoolean", "take_id", R"({"id":true})", "", "found the boolean true"},
    {"TextEmptyAccepted", "take_text", R"({"key":""})", R"("")", ""},
    {"TextNumber", "take_text", R"({"key":3})", "",
     "invalid args `key` for command `take_text`: expected a string, found the integer 3"},
    {"TextNull", "take_text", R"({"key":null})", "", "expected a string, found null"},
    {"FlagFalse", "take_flag", R"({"enabled":false})", "false", ""},
    {"FlagAsString", "take_flag", R"({"enabled":"true"})", "",
     "invalid args `enabled` for command `take_flag`: expected true or false, found a string"},
    {"FlagAsNumber", "take_flag", R"({"enabled":1})", "", "found the integer 1"},
    {"ValuesEmptyObject", "take_values", R"({"values":{}})", "{}", ""},
    {"ValuesOfStrings", "take_values", R"({"values":{"a":"x","b":""}})", R"({"a":"x","b":""})", ""},
    {"ValuesMemberNotString", "take_values", R"({"values":{"a":"x","b":3}})", "",
     "invalid args `values` for command `take_values`: "
     "member \"b\": expected a string, found the integer 3"},
    {"ValuesArray", "take_values", R"({"values":["x"]})", "",
     "expected an object of strings, found an array"},
    {"LimitAbsentIsNone", "take_limit", R"({})", "null", ""},
    {"LimitNull", "take_limit", R"({"limit":null})", "null", ""},
    {"LimitZero", "take_limit", R"({"limit":0})", "0", ""},
    {"LimitLargest", "take_limit", R"({"limit":4294967295})", "4294967295", ""},
    {"LimitTooLarge", "take_limit", R"({"limit":4294967296})", "", "found the integer 4294967296"},
    {"LimitNegative", "take_limit", R"({"limit":-1})", "",
     "invalid args `limit` for command `take_limit`: "
     "expected null or an integer from 0 to 4294967295, found the integer -1"},
    {"LimitFraction", "take_limit", R"({"limit":2.5})", "", "found the number 2.5"},
    {"LimitString", "take_limit", R"({"limit":"10"})", "", "found a string"},
    {"BothGood", "take_two", R"({"entryId":1,"actionId":"uppercase"})", R"([1,"uppercase"])", ""},
    {"FirstRefusalWins", "take_two", R"({"actionId":3})", "",
     "invalid args `entryId` for command `take_two`: command take_two missing required key entryId"},
    {"SecondMalformed", "take_two", R"({"entryId":1,"actionId":3})", "",
     "invalid args `actionId` for command `take_two`: expected a string, found the integer 3"},
};

class ArgumentRulesTest : public DispatcherTest,
                          public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentRulesTest, AcceptsOrRefusesBeforeTheBody) {
  const ArgumentCase& c = GetParam();
  const CommandReply reply = call(dispatcher_, c.command, Json::parse(c.args));
  if (c.refusal.empty()) {
    ASSERT_TRUE(reply.has_value()) << reply.error().dump();
    EXPECT_EQ(reply->dump(), c.accepted);
    EXPECT_EQ(runs_, 1);
    return;
  }
  ASSERT_FALSE(reply.has_value()) << reply->dump();
  ASSERT_TRUE(reply.error().is_string()) << "a refusal is a plain message";
  const auto message = reply.error().get<std::string>();
  if (c.refusal.starts_with("invalid args")) {
    EXPECT_EQ(message, c.refusal);
  } else {
    EXPECT_TRUE(message.starts_with("invalid args `")) << message;
    EXPECT_TRUE(message.ends_with(c.refusal)) << message;
    if (c.command == "take_id") {
      EXPECT_NE(message.find(kIdRange), std::string::npos) << message;
    }
    if (c.command == "take_limit") {
      EXPECT_NE(message.find(kLimitRange), std::string::npos) << message;
    }
  }
  EXPECT_EQ(runs_, 0) << "the body ran on refused arguments";
}

INSTANTIATE_TEST_SUITE_P(All, ArgumentRulesTest, ::testing::ValuesIn(kArgumentCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(DispatcherTest, UnknownNamesAreNotFoundAsSent) {
  const std::string_view names[] = {"Take_id", "take_id ", "take_i", "take_idd", "", "TAKE_ID",
                                    std::string_view("take_id\0x", 9)};
  for (std::string_view name : names) {
    SCOPED_TRACE(name);
    const CommandReply reply = call(dispatcher_, name, Json{{"id", 1}});
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), Json(fmt::format("Command {} not found", name)));
  }
  EXPECT_EQ(runs_, 0);
}

// Set-up registers the commands on a dispatcher the bridge already holds.
TEST(LateRegistrationTest, NamesAreFoundOnceRegistered) {
  CommandDispatcher dispatcher(1);
  EXPECT_EQ(call(dispatcher, "list_history", Json::object()),
            CommandReply(std::unexpected(Json("Command list_history not found"))));
  dispatcher.add("list_history", Runs::kOnCaller,
                 []() -> std::expected<Json, std::string> { return Json::array(); });
  EXPECT_EQ(call(dispatcher, "list_history", Json::object()), CommandReply(Json::array()));
}

TEST(FailureShapeTest, BodyOutcomesBecomeTheCommandsShape) {
  CommandDispatcher dispatcher(1);
  dispatcher.add("plain_failure", Runs::kOnCaller, []() -> std::expected<Json, std::string> {
    return std::unexpected("clipboard entry 9 does not exist");
  });
  dispatcher.add("structured_failure", Runs::kOnCaller, []() -> std::expected<void, CommandError> {
    return std::unexpected(CommandError{"entryPinned", "pinned", {}});
  });
  dispatcher.add("unit_result", Runs::kOnCaller,
                 []() -> std::expected<void, CommandError> { return {}; });
  dispatcher.add("count_result", Runs::kOnCaller,
                 []() -> std::expected<std::uint64_t, CommandError> { return 3; });
  dispatcher.add("throws", Runs::kOnCaller, []() -> std::expected<void, CommandError> {
    throw std::runtime_error("out of memory");
  });

  struct {
    std::string_view command;
    bool ok;
    std::string_view json;
  } const cases[] = {
      {"plain_failure", false, R"("clipboard entry 9 does not exist")"},
      {"structured_failure", false, R"({"kind":"entryPinned","message":"pinned"})"},
      {"unit_result", true, "null"},
      {"count_result", true, "3"},
      {"throws", false, R"("out of memory")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandReply reply = call(dispatcher, c.command, Json::object());
    ASSERT_EQ(reply.has_value(), c.ok);
    EXPECT_EQ(c.ok ? reply->dump() : reply.error().dump(), c.json);
  }
}

}  // namespace
}  // namespace qv::commands
