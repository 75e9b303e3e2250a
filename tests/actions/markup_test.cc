/*
 * Runs HTML and Markdown samples through strip_markup and convert_markup and compares the text
 * that comes back. The strip_markup table shows finished results, while the convert_markup table
 * pins the order of the rules and exact matching at their edges, with outer line breaks still in
 * place. Both tables go through expect_text_cases, which labels a failure with the case name. The
 * rule table is also checked by itself, and strip_markup is run from several threads at once.
 */
#include "actions/markup.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <thread>
#include <vector>

#include "actions/text_cases.h"

namespace qv::actions {
namespace {

TEST(MarkupRulesTest, TwentyFiveRulesThatAllCompile) {
  const auto rules = markup_rules();
  // The count is exact, so adding or dropping a rule means changing this number too.
  ASSERT_EQ(rules.size(), 25u);
  for (const MarkupRule& rule : rules) {
    // RE2 reports a bad pattern through ok() and error() and does not throw, so a broken rule
    // would go unnoticed without this check.
    EXPECT_TRUE(rule.pattern->ok()) << rule.pattern->pattern() << ": " << rule.pattern->error();
  }
}

TEST(StripMarkupTest, HtmlAndMarkdownBecomePlainText) {
  // The quote case fixes an order: `&gt; quoted` must first decode to `> quoted` before the marker
  // can be found and removed. In the horizontal rule case the dashes go but the line breaks on
  // both sides stay, which leaves one empty line.
  const TextCase cases[] = {
      {"paragraph with entity and bold", "<p>Hello&nbsp;<b>world</b></p>", "Hello world"},
      {"heading, bold and italic", "# Title\n\nSome **bold** and _it_ text", "Title\n\nSome bold and it text"},
      {"link and image", "see [docs](x) and ![logo](x)", "see docs and logo"},
      {"list items become lines", "<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
      {"script and style with content", "a<script type=x>if (a<b) {}</script >b<STYLE>p{}</Style>c", "abc"},
      {"multi-line comment", "a<!-- one\ntwo -->b", "ab"},
      {"line-break tags", "a<br>b<BR/>c<br \t/>d", "a\nb\nc\nd"},
      {"decoded quote marker removed", "&gt; quoted", "quoted"},
      {"closing heading hashes", "## Title ##", "Title"},
      {"horizontal rule", "a\n---\nb", "a\n\nb"},
      {"inline code", "run `make all` now", "run make all now"},
      {"strike-through", "~~old~~ new", "old new"},
      {"bold underscores keep the character before", "a __b__ c", "a b c"},
      {"no underscore emphasis inside words", "snake_case_name", "snake_case_name"},
  };
  expect_text_cases(cases, strip_markup);
}

TEST(ConvertMarkupTest, RuleOrderAndExactMatching) {
  // If &amp; were decoded first, `&amp;lt;` would turn into `&lt;` and then into `<`. The Kelvin
  // sign case still loses its tag, as an unknown tag would, but gets no line break because the
  // name is not blockquote.
  const TextCase cases[] = {
      // Tags go before entities are decoded; &amp; is decoded last.
      {"escaped tag survives as text", "&lt;b&gt;", "<b>"},
      {"ampersand decoded once", "&amp;lt;", "&lt;"},
      {"entities in any letter case", "&AMP; &Amp; &NBSP;&#39;&Apos;&QUOT;", "& &  ''\""},
      {"spaced asterisks stay", "2 * 3 * 4", "2 * 3 * 4"},
      {"tight asterisks are italics", "2*3*4", "234"},
      {"fences with LF line ends", "```js\ncode\n```", "\ncode\n"},
      // With CR LF the opening fence keeps its CR before the LF, so $ does not
      // match there; the closing fence at the very end still goes.
      {"fences with CR LF line ends", "```js\r\ncode\r\n```", "```js\r\ncode\r\n"},
      {"fence inside indentation", "  ```c++  \nx", "\nx"},
      {"quote markers nest", "> > deep", "deep"},
      {"underscore italics at line start", "_a_ and x_b_", "a and x_b_"},
      {"bold at line start, after a non-word", "__a__ (__b__)", "a (b)"},
      // Only ASCII letters fold: the long s and the Kelvin sign are not s and k.
      {"long s is not s", "<\u017Fcript>x</\u017Fcript>", "<\u017Fcript>x</\u017Fcript>"},
      {"Kelvin sign is not k", "a</bloc\u212Aquote>b", "ab"},
      {"plain k closes a block", "a</blocKquote>b", "a\nb"},
      {"entity with long s", "&nb\u017Fp;", "&nb\u017Fp;"},
      // White space in tags includes VT.
      {"vertical tab inside br", "a<br\v/>b", "a\nb"},
      {"vertical tab before closing bracket", "a</p\v>b", "a\nb"},
      {"non-ASCII space is not white space in emphasis", "*\u00A0a*", "\u00A0a"},
      {"not a tag", "1 < 2 > 0", "1 < 2 > 0"},
      {"unclosed script is only a tag", "<script>x", "x"},
  };
  expect_text_cases(cases, convert_markup);
}

TEST(ConvertMarkupTest, SharedRulesCompileOnceAcrossThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so the vector does not reallocate and each thread writes its
  // own element without a lock.
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] { results[i] = strip_markup("<p>**hi** &amp; [x](y)</p>"); });
  }
  // Joining must come before the results are read, and a std::thread destroyed while joinable ends
  // the program.
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, "hi & x");
}

}  // namespace
}  // namespace qv::actions
