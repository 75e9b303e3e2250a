/*
 * Sends the create, list, fill and delete commands by name with JSON arguments, and compares the
 * replies with what is then in the snippets table and on the test clipboard. Rows are made with
 * create_snippet, mostly through a helper that returns the new id, and later commands address them
 * by that id. raw() reaches the table without going through a command, to count rows, read stored
 * text or damage a timestamp. Where a refused fill must leave the clipboard alone, the test puts
 * "theirs" there first, so that an unwanted write would show.
 */
#include "commands/snippet_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "clipboard/clipboard_access.h"

#include "commands/command_fixture.h"
#include "support/scoped_time_zone.h"

namespace qv::commands {
namespace {

using testing::command_failure;
using testing::plain_failure;

// `times` counts pieces, not bytes, so a multi-byte UTF-8 character passed as `piece` stays whole.
// Zero or a negative count gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

class SnippetCommandsTest : public testing::CommandTest {
 protected:
  // A refused creation is recorded and answered with id 0, and the test goes on: ASSERT_ macros
  // return without a value, so they cannot be used in a function that returns one.
  std::int64_t create(std::string name, std::string template_text) {
    const CommandReply reply = call("create_snippet", {{"name", name}, {"template", template_text}});
    EXPECT_TRUE(reply) << reply.error();
    return reply ? (*reply)["id"].get<std::int64_t>() : 0;
  }

  // Counts with SQL rather than list_snippets, so the result does not depend on a second command
  // working.
  std::int64_t snippet_rows() { return raw().one_int("SELECT COUNT(*) FROM snippets"); }
};

// The checks run in the order blank name, long name, blank template. The cases with two faults
// prove it: a blank name with an empty template answers emptyName, and 81 letters with a blank
// template answer nameTooLong.
TEST_F(SnippetCommandsTest, CreateChecksInOrderAndStoresNothingOnAFailure) {
  const std::string accented = repeat("\xC3\xA9", 80);  // 80 characters, 160 bytes
  struct Case {
    std::string name;
    std::string template_text;
    Json failure;  // null when created
  };
  const Json empty_name = {{"kind", "emptyName"}, {"message", "the snippet name cannot be empty"}};
  const Json too_long = {
      {"kind", "nameTooLong"}, {"message", "the snippet name cannot be longer than 80 characters"}, {"max", 80}};
  const Json empty_template = {{"kind", "emptyTemplate"}, {"message", "the snippet template cannot be empty"}};
  // Length is taken after trimming and in characters. 81 letters between two spaces are refused
  // for the 81, while 80 letters between four spaces pass although the argument is 84 long. Eighty
  // accented letters pass with their 160 bytes; one more is refused.
  const std::vector<Case> cases = {
      {"   ", "", empty_name},
      {"\t\xE3\x80\x80\n", "text", empty_name},  // ideographic space is white space too
      {repeat("a", 81), " ", too_long},
      {" " + repeat("a", 81) + " ", "text", too_long},
      {accented + "\xC3\xA9", "text", too_long},
      {"name", " \r\n\t\xC2\xA0", empty_template},
      {"name", "", empty_template},
      {accented, "text", Json(nullptr)},
      {"  " + repeat("a", 80) + "  ", "text", Json(nullptr)},
  };
  std::int64_t created = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandReply reply = call("create_snippet", {{"name", c.name}, {"template", c.template_text}});
    if (c.failure.is_null()) {
      ASSERT_TRUE(reply) << reply.error();
      ++created;
    } else {
      // Compared as text: the member order is part of the page's contract.
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().dump(), c.failure.dump());
    }
    // The expected count is the number of successes so far, so a refused case that left a row
    // behind fails under its own trace.
    EXPECT_EQ(snippet_rows(), created);
  }
}

TEST_F(SnippetCommandsTest, CreateTrimsTheNameKeepsTheTemplateAndAnswersTheSnippet) {
  // One hour east of UTC, with summer time from the last Sunday of March. 5 March is before that,
  // so the expected createdAt ends in +01:00.
  testing_support::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const CommandReply reply =
      call("create_snippet", {{"name", "  Greeting\n"}, {"template", "\n Hi {{ name }}, {{day}} {{name}} \n"}});
  ASSERT_TRUE(reply) << reply.error();
  const std::int64_t id = (*reply)["id"].get<std::int64_t>();
  // `name` is used twice but listed once, at its first place, and the blanks inside its braces are
  // dropped. The doubled braces are fmt's escape for single ones; just the lone {} takes the id.
  EXPECT_EQ(reply->dump(), fmt::format(R"({{"id":{},"name":"Greeting","variables":["name","day"],)"
                                       R"("createdAt":"2024-03-05T09:09:10+01:00"}})",
                                       id));
  // The name is stored trimmed, the template with its leading newline and trailing blanks
  // untouched.
  EXPECT_EQ(raw().texts("SELECT name || '|' || template FROM snippets"),
            std::vector<std::string>{"Greeting|\n Hi {{ name }}, {{day}} {{name}} \n"});
}

TEST_F(SnippetCommandsTest, ListsNewestFirstWithoutTemplates) {
  const std::int64_t older = create("same", "one");
  // Without this step all three rows would share one time and the order would rest on the ids
  // alone.
  clock_.advance(std::chrono::seconds(1));
  const std::int64_t newer = create("same", "two {{x}}");
  const std::int64_t tie = create("tie", "three");  // same time as `newer`: the higher id first

  const CommandReply reply = call("list_snippets");
  ASSERT_TRUE(reply) << reply.error();
  std::vector<std::int64_t> ids;
  for (const Json& snippet : *reply) {
    ids.push_back(snippet["id"].get<std::int64_t>());
    EXPECT_FALSE(snippet.contains("template"));
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{tie, newer, older}));
  // Index 1 is `newer` and index 2 is `older`, by the order checked above. A template without
  // placeholders gives an empty array, not null.
  EXPECT_EQ((*reply)[1]["variables"], Json::array({"x"}));
  EXPECT_EQ((*reply)[2]["variables"], Json::array());
}

TEST_F(SnippetCommandsTest, ListFailsWithThePlainStorageText) {
  const std::int64_t id = create("a", "b");
  // One unreadable timestamp makes the whole listing fail; the row is not skipped.
  raw().exec("UPDATE snippets SET created_at = 'yesterday'");
  const CommandReply reply = call("list_snippets");
  ASSERT_FALSE(reply);
  // The error is a bare string here, not an object with a kind as for the other commands' storage
  // failures.
  ASSERT_TRUE(reply.error().is_string()) << reply.error();
  EXPECT_TRUE(reply.error().get<std::string>().starts_with(
      fmt::format("stored timestamp for entry {} is not a valid RFC 3339 date: ", id)));
}

TEST_F(SnippetCommandsTest, FillWritesTheWholeTextWithoutTheOwnCopyMark) {
  const std::int64_t id = create("letter", "Dear {{ name }},\n{{body}} -- {{name}}");
  // Values go in exactly as given: " Ada " keeps its blanks, hence the two spaces after "Dear".
  // Filling is a single pass, so the {{name}} inside the value of `body` stays as text. A value
  // that no placeholder uses is ignored.
  const CommandReply reply = call(
      "fill_snippet", {{"id", id}, {"values", {{"name", " Ada "}, {"body", "{{name}}\nbye"}, {"unused", "x"}}}});
  const std::string filled = "Dear  Ada ,\n{{name}}\nbye --  Ada ";
  EXPECT_EQ(reply, Json(filled));
  EXPECT_EQ(port_->text(), filled);
  // Not marked as our own copy: the watcher records the filled text as a new entry.
  EXPECT_FALSE(pending_->take());
}

TEST_F(SnippetCommandsTest, FillWithoutPlaceholdersGivesTheTemplate) {
  const std::int64_t id = create("plain", "  as typed  ");
  EXPECT_EQ(call("fill_snippet", {{"id", id}, {"values", Json::object()}}), Json("  as typed  "));
}

TEST_F(SnippetCommandsTest, AFailedFillLeavesTheClipboardAlone) {
  const std::int64_t id = create("pair", "{{a}} and {{b}}");
  port_->copy_text("theirs");
  const CommandReply missing_value =
      command_failure("missingValue", "every template variable needs a value");
  EXPECT_EQ(call("fill_snippet", {{"id", id}, {"values", {{"a", "1"}}}}), missing_value);
  // A value of white space alone counts as missing, just like an absent one.
  EXPECT_EQ(call("fill_snippet", {{"id", id}, {"values", {{"a", "1"}, {"b", " \t"}}}}), missing_value);
  // Just one snippet exists in this test, so the next id is free. Both values are given, which
  // leaves the unknown id as the sole reason to refuse.
  EXPECT_EQ(call("fill_snippet", {{"id", id + 1}, {"values", {{"a", "1"}, {"b", "2"}}}}),
            command_failure("storage", fmt::format("snippet {} does not exist", id + 1)));
  EXPECT_EQ(port_->text(), "theirs");
}

// A fill longer than any capture takes is refused before it is built; the
// limit counts UTF-16 units, as the clipboard does, not bytes.
TEST_F(SnippetCommandsTest, AFillTooLongForTheClipboardIsRefusedUnbuilt) {
  // With the limit at 16777215, the division gives 8388607 and the extra one makes 8388608. Two of
  // these are 16777216 units, exactly one too many. This works because the limit is odd.
  const std::string half(kMaxClipboardTextUnits / 2 + 1, 'a');
  const std::string astral = repeat("\xF0\x9F\x98\x80", static_cast<int>(kMaxClipboardTextUnits / 4));
  struct Case {
    std::string name;
    std::string template_text;
    std::string value;
    // Empty means that the fill must succeed.
    std::optional<std::size_t> refused_units;
  };
  // In the second case 200,000 uses of a 100-unit value make 20,000,000 units, so the measure has
  // to count a value once per use and not once per variable.
  const std::vector<Case> cases = {
      {"one unit over", "{{v}}{{v}}", half, kMaxClipboardTextUnits + 1},
      {"a short value repeated", repeat("{{v}}", 200'000), std::string(100, 'v'), 20'000'000},
      {"astral characters, more bytes than units fit", "{{v}}", astral, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each case, because a fill that succeeds replaces the text.
    port_->copy_text("theirs");
    const std::int64_t id = create(c.name, c.template_text);
    const CommandReply reply = call("fill_snippet", {{"id", id}, {"values", {{"v", c.value}}}});
    if (c.refused_units) {
      ASSERT_FALSE(reply) << "filled " << reply->get_ref<const std::string&>().size() << " bytes";
      EXPECT_EQ(reply, command_failure("clipboard", fmt::format("the filled text is too long for the clipboard: {} "
                                                                "UTF-16 units, at most 16777215",
                                                                *c.refused_units)));
      EXPECT_EQ(port_->text(), "theirs");
    } else {
      ASSERT_TRUE(reply) << reply.error();
      // Compares sizes, so a failure does not print megabytes. The expected size is that of
      // `astral`: another accepted case would need its own.
      EXPECT_EQ(reply->get_ref<const std::string&>().size(), astral.size());
    }
  }
  // A missing value still wins: nothing is measured for a fill that cannot be made.
  const std::int64_t id = create("missing", "{{v}}{{v}}{{w}}");
  EXPECT_EQ(call("fill_snippet", {{"id", id}, {"values", {{"v", half}}}}),
            command_failure("missingValue", "every template variable needs a value"));
}

TEST_F(SnippetCommandsTest, AClipboardThatStaysBusyAnswersAClipboardFailure) {
  const std::int64_t id = create("plain", "text");
  port_->copy_text("theirs");
  port_->hold_by_other_program(kOpenAttempts);
  const CommandReply reply = call("fill_snippet", {{"id", id}, {"values", Json::object()}});
  ASSERT_FALSE(reply);
  // The snippet exists and needs no values, so neither a storage failure nor a missing value can
  // be the cause.
  EXPECT_EQ(reply.error()["kind"], "clipboard");
  EXPECT_EQ(port_->text(), "theirs");
}

TEST_F(SnippetCommandsTest, DeleteRemovesOnceThenAnswersNotFound) {
  const std::int64_t id = create("gone", "soon {{x}}");
  const std::int64_t kept = create("kept", "text");
  EXPECT_EQ(call("delete_snippet", {{"id", id}}), Json(nullptr));
  const CommandReply not_found = command_failure("storage", fmt::format("snippet {} does not exist", id));
  EXPECT_EQ(call("delete_snippet", {{"id", id}}), not_found);
  // `x` has a value, so the deleted row is the one thing left to refuse.
  EXPECT_EQ(call("fill_snippet", {{"id", id}, {"values", {{"x", "1"}}}}), not_found);
  EXPECT_EQ(raw().ints("SELECT id FROM snippets"), std::vector<std::int64_t>{kept});
}

TEST_F(SnippetCommandsTest, ArgumentsAreReadUnderTheirOwnKeys) {
  EXPECT_EQ(call("create_snippet", {{"name", "n"}}),
            plain_failure("invalid args `template` for command `create_snippet`: "
                          "command create_snippet missing required key template"));
  // No snippet has id 1, yet the answer is about `values`: arguments are read before the snippet
  // is looked up. The check stops at the prefix and leaves the rest of the wording free.
  const CommandReply refused = call("fill_snippet", {{"id", 1}, {"values", {{"a", 3}}}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().get<std::string>().starts_with("invalid args `values` for command `fill_snippet`: "))
      << refused.error();
  EXPECT_EQ(snippet_rows(), 0);
}

}  // namespace
}  // namespace qv::commands
