// Each predicate must hold exactly when its action would succeed (or, for
// strip-markup, which never fails, exactly when the conversion changes the text):
// the page offers an action only when running it gives a result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/extract.h"
#include "actions/markup.h"
#include "actions/math.h"
#include "actions/registry.h"
#include "text/unicode_text.h"

namespace qv::actions {
namespace {

std::vector<std::string> corpus() {
  std::vector<std::string> texts = {
      "",
      " ",
      "Hello",
      "2+3",
      "42",
      "-5",
      "(-5)",
      "1/0",
      "2^3^2",
      " 10 / 4 \n",
      "1+05",
      "{}",
      "[1,[2,{}],[]]",
      " \r\n{\"a\": [1, 2.5e3, \"x\"]}\r\n",
      "\u00A0{}",
      "42 ",
      "[1,]",
      "{\"a\":1}{",
      "<p>Hello&nbsp;<b>world</b></p>",
      "# Title\n\nSome **bold** and _it_ text",
      "snake_case_name",
      "2 * 3 * 4",
      "2*3*4",
      "```js\r\ncode\r\n```",
      "```js\r\ncode\r\n",
      "&lt;b&gt;",
      "&amp",
      "> quote",
      "[docs](x) ![logo](y)",
      "a@b.com, A@B.COM",
      "a@b.c",
      "https://a.com/x). www.b.org",
      "xhttp://a.com",
      "+39 300 000 0000",
      "2025550100",
      "(02) 0000 0000",
      "**",
      "* *",
      "__",
      "~~a~~",
      "`x`",
      "\xFF\xFE<b>\xC3",
      "[1e400]",
      "[" + std::string(127, '[') + std::string(127, ']') + "]",
      std::string(127, '[') + std::string(127, ']'),
  };
  // Every action's example texts from the other suites appear above; add some
  // mixtures so that several predicates meet in one text.
  texts.push_back(texts[13] + texts[18]);
  texts.push_back(texts[3] + "\n" + texts[29]);
  return texts;
}

TEST(PredicateTest, EachPredicateHoldsExactlyWhenItsActionSucceeds) {
  for (const std::string& text : corpus()) {
    SCOPED_TRACE(text);
    for (const ActionDefinition& row : action_registry()) {
      if (row.generative) continue;
      const bool applies = row.applies(text);
      if (row.id == "strip-markup") {
        EXPECT_EQ(applies, convert_markup(text) != text) << row.id;
      } else if (row.id == "format-json") {
        // A bare scalar formats but is not offered.
        const std::string_view rest = text::trim_start(text);
        const bool bracketed = !rest.empty() && (rest.front() == '{' || rest.front() == '[');
        EXPECT_EQ(applies, bracketed && row.run(text).has_value()) << row.id;
      } else if (row.id == "evaluate-math" || row.id.starts_with("extract-")) {
        EXPECT_EQ(applies, row.run(text).has_value()) << row.id;
      } else {
        // The case and whitespace actions never fail.
        EXPECT_TRUE(row.run(text).has_value()) << row.id;
      }
    }
  }
}

}  // namespace
}  // namespace qv::actions
