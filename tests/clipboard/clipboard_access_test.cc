/*
 * Drives ClipboardAccess against an in-memory clipboard that can be told to refuse opens or fail
 * chosen calls, then checks the error texts and the UTF-16 conversions underneath. Sleeps are
 * recorded instead of slept and the clock is a fake, so the retry cases take no real waiting.
 * Planned failures are used up by the calls that meet them, so the order of statements within a
 * test matters. After most reads and writes a test also checks that the clipboard was closed
 * again, since an open one would block other programs.
 */
#include "clipboard/clipboard_access.h"

#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "clipboard/utf16.h"
#include "fakes/fake_clipboard.h"
#include "storage/storage_test_support.h"
#include "support/system_texts.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Call = FakeClipboard::Call;

class ClipboardAccessTest : public testing::Test {
 protected:
  ClipboardAccessTest()
      : clipboard_(std::make_shared<FakeClipboard>()),
        access_(clipboard_, [this](std::chrono::milliseconds d) { sleeps_.push_back(d); }, clock_) {}

  // Takes ints so that values above 0x7F need no cast at the call. UTF-16 data is listed low byte
  // first: {'h', 0} is one unit.
  std::vector<std::byte> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
  }

  // Members are built in declaration order, and access_ is given the clock and the clipboard, so
  // it has to stay last. It is then also destroyed first, while the list its sleep callback writes
  // to still exists.
  testing_support::FakeClock clock_;
  std::shared_ptr<FakeClipboard> clipboard_;
  std::vector<std::chrono::milliseconds> sleeps_;
  ClipboardAccess access_;
};

// The limit counts attempts, and a sleep falls between two attempts, so ten attempts allow at most
// nine sleeps.
TEST_F(ClipboardAccessTest, OpenRetriesTenTimesWithoutSleepingAfterTheLast) {
  struct Case {
    int held_attempts;
    bool opens;
    int attempts;
    std::size_t sleeps;
  };
  // With 9 refusals the tenth attempt succeeds after nine sleeps. With 10 the counts are the same
  // but the result is a failure, and 50 shows that the attempts stop at ten however long the hold
  // lasts.
  const Case cases[] = {{0, true, 1, 0}, {1, true, 2, 1}, {9, true, 10, 9}, {10, false, 10, 9}, {50, false, 10, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held_attempts);
    // Each case needs a fresh clipboard: after the case with 50 refusals, 40 are still pending and
    // would spill into whatever came next, as would the attempt count.
    auto clipboard = std::make_shared<FakeClipboard>();
    std::vector<std::chrono::milliseconds> sleeps;
    ClipboardAccess access{clipboard, [&](std::chrono::milliseconds d) { sleeps.push_back(d); }, clock_};
    clipboard->hold_by_other_program(c.held_attempts);

    auto opened = access.open_clipboard_with_retry();
    EXPECT_EQ(opened.has_value(), c.opens);
    EXPECT_EQ(clipboard->open_attempts(), c.attempts);
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(c.sleeps, 15ms));
    if (opened) access.close_clipboard();
  }
}

TEST_F(ClipboardAccessTest, OpenFailureCarriesTheLastAttemptsSystemError) {
  // Nine attempts fail because of the hold and the tenth for lack of memory. Finding code 8 in the
  // message shows that the error comes from the final attempt and not from the first.
  clipboard_->hold_by_other_program(9);
  clipboard_->fail_next(Call::kOpen, FakeClipboard::kNotEnoughMemory);  // the 10th attempt
  auto opened = access_.open_clipboard_with_retry();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), ClipboardError::Kind::kOpen);
  EXPECT_EQ(opened.error().message(),
            testing_support::kCannotOpenClipboard +
                ": OSError(8): Not enough memory resources are available to process this command. (os error 8)");
}

TEST_F(ClipboardAccessTest, ReadsTheUnicodeTextUpToItsFirstNul) {
  // An empty want means that the read succeeds and finds no text, which is different from a failed
  // read.
  struct Case {
    const char* name;
    std::vector<std::byte> data;
    std::optional<std::string> want;
  };
  // The row with a NUL in the middle passes its length, 7, because a plain literal would end at
  // the NUL. Empty text and a single stray byte both count as no text. The bytes 3D D8 form the
  // unit 0xD83D, a high surrogate with no low one after it.
  const Case cases[] = {
      {"Plain", FakeClipboard::unicode_text_data("hello"), "hello"},
      {"NulThenMore", FakeClipboard::unicode_text_data(std::string{"abc\0def", 7}), "abc"},
      {"SingleNul", FakeClipboard::unicode_text_data(""), std::nullopt},
      {"NoNulAtAll", bytes({'h', 0, 'i', 0}), "hi"},
      {"ZeroBytes", {}, std::nullopt},
      {"OneByte", bytes({'a'}), std::nullopt},
      {"TwoBytes", bytes({'a', 0}), "a"},
      {"OddTrailingByteIgnored", bytes({'a', 0, 'b'}), "a"},
      {"SurrogatePair", FakeClipboard::unicode_text_data("\xF0\x9F\x99\x82"), "\xF0\x9F\x99\x82"},
      {"LoneSurrogateReplaced", bytes({0x3D, 0xD8, 'x', 0, 0, 0}), "\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clipboard_->copy({{kUnicodeText, c.data}});
    auto read = access_.read_clipboard_text(7);
    ASSERT_TRUE(read) << read.error().message();
    // There are two layers: the outer result says whether reading failed, the inner optional
    // whether there was any text.
    ASSERT_EQ(read->has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ((*read)->text, *c.want);
    }
    EXPECT_FALSE(clipboard_->is_open());
  }
}

TEST_F(ClipboardAccessTest, CaptureCarriesTheSequenceAndTheLocalTimeOfTheRead) {
  clipboard_->copy_text("hello");
  auto read = access_.read_clipboard_text(42);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->sequence, 42u);
  // Exact equality works because the fake clock does not move between the read and this check.
  EXPECT_EQ((*read)->captured_at, to_local(clock_.now()));

  // A sequence of 0 stands for no known number, so the capture carries nullopt instead of 0.
  auto without = access_.read_clipboard_text(0);
  ASSERT_TRUE(without && *without);
  EXPECT_EQ((*without)->sequence, std::nullopt);
}

// The format is checked before any open, so a copied picture costs no attempt and no retry. The
// result is a success without text, not an error.
TEST_F(ClipboardAccessTest, ClipboardWithoutTextIsNeverOpened) {
  clipboard_->copy_bitmap();
  auto read = access_.read_clipboard_text(3);
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  EXPECT_EQ(clipboard_->open_attempts(), 0);
}

TEST_F(ClipboardAccessTest, ReadFailuresAreReportedAndStillClose) {
  clipboard_->copy_text("hello");
  // The open succeeds and the data call fails, so this is the path where a close could be
  // forgotten. One successful open must be matched by one close.
  clipboard_->fail_next(Call::kGetData, FakeClipboard::kInvalidHandle);
  auto failed = access_.read_clipboard_text(1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "cannot read Unicode text from the clipboard: OSError(6): The handle is invalid. (os error 6)");
  EXPECT_EQ(clipboard_->successful_opens(), 1);
  EXPECT_EQ(clipboard_->closes(), 1);
  EXPECT_FALSE(clipboard_->is_open());

  // Ten refusals use up every attempt of this read, so none is left over to disturb a later call.
  clipboard_->hold_by_other_program(10);
  auto held = access_.read_clipboard_text(1);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind(), ClipboardError::Kind::kOpen);
  EXPECT_EQ(clipboard_->closes(), 1);  // nothing was opened, so nothing to close
}

TEST_F(ClipboardAccessTest, TextAboveTheSizeLimitIsRefused) {
  // Two bytes over the limit is one whole UTF-16 unit, so the size is the cause of the refusal and
  // not an odd length.
  std::vector<std::byte> huge(kMaxClipboardDataBytes + 2, std::byte{'a'});
  clipboard_->copy({{kUnicodeText, std::move(huge)}});
  auto read = access_.read_clipboard_text(1);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), ClipboardError::Kind::kRead);
  EXPECT_FALSE(clipboard_->is_open());
}

TEST_F(ClipboardAccessTest, WritePutsTheTextAsTheOnlyContent) {
  // The empty text is written like any other: it replaces the old content and leaves a Unicode
  // text entry, which reads back as no text.
  for (std::string text : {"hello \xE2\x82\xAC \xF0\x9F\x99\x82", ""}) {
    SCOPED_TRACE(text);
    // The old content holds a second format besides its text. If the write did not empty the
    // clipboard first, that entry would survive and the size would be 2.
    clipboard_->copy_text("old", {{clipboard_->format("Other"), FakeClipboard::u32_data(1)}});
    ASSERT_TRUE(access_.write_clipboard_text(text));
    FakeClipboard::Content content = clipboard_->content();
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(content[kUnicodeText], FakeClipboard::unicode_text_data(text));
    EXPECT_FALSE(clipboard_->is_open());
  }
}

// A failure while setting the text and a failure to open are both tried, and after each one the
// earlier text must still be there.
TEST_F(ClipboardAccessTest, WriteFailuresCloseAndLeaveNoPartialState) {
  clipboard_->copy_text("kept");
  clipboard_->fail_next(Call::kSetText, FakeClipboard::kAccessDenied);
  auto failed = access_.write_clipboard_text("new");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "cannot write Unicode text to the clipboard: OSError(5): Access is denied. (os error 5)");
  EXPECT_FALSE(clipboard_->is_open());
  EXPECT_EQ(clipboard_->text(), "kept");

  clipboard_->hold_by_other_program(10);
  auto held = access_.write_clipboard_text("new");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind(), ClipboardError::Kind::kOpen);
  EXPECT_EQ(clipboard_->text(), "kept");
}

TEST_F(ClipboardAccessTest, WriteWaitsOutAShortHoldByAnotherThread) {
  // The hold ends while the writer sleeps before its next attempt.
  std::promise<void> retrying;
  // Two promises fix the order of events: the writer reports its first sleep through one, and this
  // thread reports the end of its hold through the other.
  std::promise<void> released;
  std::shared_future<void> was_released = released.get_future().share();
  int sleeps = 0;
  ClipboardAccess writer{clipboard_,
                         [&](std::chrono::milliseconds) {
                           // Later sleeps return at once, since setting the promise a second time
                           // would throw.
                           if (++sleeps > 1) return;
                           retrying.set_value();
                           was_released.wait();
                         },
                         clock_};
  // An open belongs to the thread that made it, so the writer has to run on another thread to find
  // the clipboard held.
  ASSERT_TRUE(clipboard_->open());  // this thread holds it, like another program would
  auto written = std::async(std::launch::async, [&] { return writer.write_clipboard_text("later"); });
  // The outcome is stored and checked later. An ASSERT here would return early, and the destructor
  // of written would then wait for a writer that is itself still waiting for released.
  const bool found_held = retrying.get_future().wait_for(20s) == std::future_status::ready;
  // The close comes before the signal, so the writer's next attempt is sure to find the clipboard
  // free.
  EXPECT_TRUE(clipboard_->close());
  released.set_value();
  EXPECT_TRUE(found_held) << "the writer never waited for another try";
  EXPECT_TRUE(written.get());
  EXPECT_EQ(clipboard_->text(), "later");
}

TEST_F(ClipboardAccessTest, ExclusionFollowsTheFormatsTheSourceAdded) {
  ClipboardFormat ignore = clipboard_->format("Clipboard Viewer Ignore");
  ClipboardFormat exclude = clipboard_->format("ExcludeClipboardContentFromMonitorProcessing");
  ClipboardFormat can_include = clipboard_->format("CanIncludeInClipboardHistory");
  struct Case {
    const char* name;
    FakeClipboard::Content extra;
    bool excluded;
  };
  // The first two marks exclude by being present, even with no data. The third is judged by its
  // first four bytes as a little-endian number: zero excludes, and so does anything shorter than
  // four bytes. {0, 1, 0, 0, 9} reads as 256 and {0, 0, 0, 1} as 16777216, so both allow the text.
  const Case cases[] = {
      {"NoMark", {}, false},
      {"ViewerIgnore", {{ignore, {}}}, true},
      {"ExcludeFromMonitor", {{exclude, {}}}, true},
      {"ViewerIgnoreBeatsCanInclude", {{ignore, {}}, {can_include, FakeClipboard::u32_data(1)}}, true},
      {"CanIncludeOne", {{can_include, FakeClipboard::u32_data(1)}}, false},
      {"CanIncludeOtherNonZero", {{can_include, FakeClipboard::u32_data(2)}}, false},
      {"CanIncludeZero", {{can_include, FakeClipboard::u32_data(0)}}, true},
      {"CanIncludeZeroBytes", {{can_include, {}}}, true},
      {"CanIncludeOneByte", {{can_include, bytes({1})}}, true},
      {"CanIncludeTwoBytes", {{can_include, bytes({1, 0})}}, true},
      {"CanIncludeLongerFirstWordCounts", {{can_include, bytes({0, 1, 0, 0, 9})}}, false},
      {"CanIncludeHighByteOnly", {{can_include, bytes({0, 0, 0, 1})}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clipboard_->copy_text("text", c.extra);
    EXPECT_EQ(access_.is_excluded_content(), c.excluded);
    EXPECT_FALSE(clipboard_->is_open());
  }
}

// When the value cannot be read the text is treated as private. The mark says 1 here, so both true
// results come from the failures and not from the data.
TEST_F(ClipboardAccessTest, UncheckableCanIncludeCountsAsExcluded) {
  clipboard_->copy_text("text", {{clipboard_->format("CanIncludeInClipboardHistory"), FakeClipboard::u32_data(1)}});
  // This makes the open fail on all ten attempts; the next case opens normally and fails at the
  // data call.
  clipboard_->hold_by_other_program(10);
  EXPECT_TRUE(access_.is_excluded_content());

  clipboard_->fail_next(Call::kGetData, FakeClipboard::kInvalidHandle);
  EXPECT_TRUE(access_.is_excluded_content());
  EXPECT_FALSE(clipboard_->is_open());

  // With both failures used up, the same content is read properly and allowed, so the earlier
  // answer was not remembered.
  EXPECT_FALSE(access_.is_excluded_content());
}

TEST_F(ClipboardAccessTest, FormatsRegisterOnceAndAFailedOneIsNeverTested) {
  // The first registration ("Clipboard Viewer Ignore") fails; the other two work.
  clipboard_->fail_next(Call::kRegisterFormat, FakeClipboard::kAccessDenied);
  clipboard_->copy_text("text", {{clipboard_->format("Clipboard Viewer Ignore"), {}}});
  // The mark is on the clipboard, but its name has no registered number to test for, so it goes
  // unnoticed and the text is not excluded.
  EXPECT_FALSE(access_.is_excluded_content());

  clipboard_->copy_text("text", {{clipboard_->format("ExcludeClipboardContentFromMonitorProcessing"), {}}});
  EXPECT_TRUE(access_.is_excluded_content());

  // Registered once: a later registration failure changes nothing.
  clipboard_->fail_next(Call::kRegisterFormat, FakeClipboard::kAccessDenied, 3);
  // Three failures are queued, one for each name. Registering again would lose the number of the
  // exclude format and turn this result false.
  EXPECT_TRUE(access_.is_excluded_content());
}

TEST(SysError, ShowsTheSystemTextFirstLineAndTheCode) {
  // An empty system_text means that the system has no words for the code.
  struct Case {
    std::int32_t code;
    std::optional<std::string> system_text;
    std::string message;
  };
  // The text ends at its line break or at a NUL, whichever a row contains. 256 characters are
  // still shown whole, while 257 give the placeholder. Without any text, code 0 reads as success
  // and code 1 as a failed operation.
  const Case cases[] = {
      {5, "Access is denied.\r\n", "OSError(5): Access is denied."},
      {-2147221040, "OpenClipboard Failed\r\n", "OSError(-2147221040): OpenClipboard Failed"},
      {7, std::string{"first\0second", 12}, "OSError(7): first"},
      {1, std::nullopt, "OSError(1): Operation failed"},
      {0, std::nullopt, "OSError(0): Success"},
      {9, std::string(257, 'x'), "OSError(9): <Truncated>"},
      {9, std::string(256, 'x'), "OSError(9): " + std::string(256, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    SysError error = SysError::from_code(c.code, c.system_text);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.display(), c.message + " (os error " + std::to_string(c.code) + ")");
  }
}

TEST(ClipboardError, EachKindHasItsFixedText) {
  SysError sys{5, "OSError(5): Access is denied."};
  // Starts with a space because it follows the colon of each fixed text. It has the form that
  // display() gives: the message, then the code in brackets.
  const std::string shown = " OSError(5): Access is denied. (os error 5)";
  struct Case {
    ClipboardError error;
    std::string name;
    std::string message;
  };
  // The thread start error is built from a standard error code instead of a SysError; 11 is the
  // number Linux gives to this condition.
  const Case cases[] = {
      {ClipboardError::listener_init(sys), "ListenerInit", "cannot register the clipboard format listener:" + shown},
      {ClipboardError::thread_start(std::make_error_code(std::errc::resource_unavailable_try_again)), "ThreadStart",
       "cannot start the clipboard listener thread: Resource temporarily unavailable (os error 11)"},
      {ClipboardError::thread_gone(), "ThreadGone", "the clipboard listener thread stopped before reporting its state"},
      {ClipboardError::event_loop(sys), "EventLoop", "cannot receive clipboard update events:" + shown},
      {ClipboardError::open(sys), "Open", testing_support::kCannotOpenClipboard + ":" + shown},
      {ClipboardError::read(sys), "Read", "cannot read Unicode text from the clipboard:" + shown},
      {ClipboardError::write(sys), "Write", "cannot write Unicode text to the clipboard:" + shown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind_name(), c.name);
    EXPECT_EQ(c.error.message(), c.message);
  }
  // The cause can be taken back out unchanged, and a kind that was built without one reports
  // nullopt.
  EXPECT_EQ(ClipboardError::read(sys).sys_error(), sys);
  EXPECT_EQ(ClipboardError::thread_gone().sys_error(), std::nullopt);
}

TEST(Utf16, IllFormedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string want;
  };
  const Case cases[] = {
      {"a\xC3\xA9", u"a\u00E9"},
      {"\xF0\x9F\x99\x82", u"\U0001F642"},
      {"\xFF", u"\uFFFD"},
      {"\xC3", u"\uFFFD"},                  // cut short
      {"\xF0\x9F\x99x", u"\uFFFDx"},          // cut short: one U+FFFD for the whole part
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},  // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.want);
  }
  EXPECT_EQ(utf16_to_utf8(u"\xD800x"), "\xEF\xBF\xBDx");
  // Long ASCII runs take the eight-bytes-at-a-time path; a character after them does not.
  std::string mixed = std::string(21, 'a') + "\xC3\xA9" + std::string(9, 'b');
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(mixed)), mixed);
}

// The clipboard block both ways, against the unit-string converters: NULs at
// every place of the four-units-at-a-time scan, a pair cut by the NUL, and an
// odd trailing byte.
TEST(Utf16, ClipboardBlocksMatchTheUnitConverters) {
  // The lengths fall on and around multiples of four: 4 and 8 units exactly, and 37 letters, which
  // is nine groups and one more, before a character outside ASCII.
  const std::string texts[] = {"", "a", "abcd", "abcdefgh", "abc\xC3\xA9" "defghij", "\xF0\x9F\x99\x82xyzw",
                               std::string(37, 'q') + "\xE2\x9C\x93"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::u16string units = utf8_to_utf16(text);
    // The closing NUL is added to the units first, so "abcd" makes a block of 10 bytes.
    std::vector<std::byte> block = utf16le_bytes(units + u'\0');
    EXPECT_EQ(utf8_to_utf16le_bytes_with_nul(text), block);
    EXPECT_EQ(utf16le_to_utf8_until_nul(block), text);
    // Puts the NUL at each unit in turn. In the text that starts with a pair, a NUL at index 1
    // leaves the high half alone, which must come out as U+FFFD.
    for (std::size_t nul = 0; nul < units.size(); ++nul) {
      std::u16string cut = units;
      cut[nul] = u'\0';
      EXPECT_EQ(utf16le_to_utf8_until_nul(utf16le_bytes(cut)), utf16_to_utf8(std::u16string_view(cut).substr(0, nul)));
    }
    block.pop_back();  // the NUL's second byte: an odd length, the NUL gone
    EXPECT_EQ(utf16le_to_utf8_until_nul(block), text);
  }
}


// What a text through the UTF-16 block becomes, and its length in units there.
std::pair<std::string, std::size_t> through_the_block(std::string_view utf8) {
  // Serves as the reference for the direct reader: the trip replaces ill-formed parts and stops at
  // the first NUL.
  std::string text = utf16le_to_utf8_until_nul(utf8_to_utf16le_bytes_with_nul(utf8));
  // Counts units of the text after the cut, so a character outside the basic plane counts as 2.
  return {text, utf8_to_utf16(text).size()};
}

// Text read straight as UTF-8 must come out as the block would make it: bad
// bytes where the ASCII scan stops and resumes, a NUL before and after a bad
// byte, a genuine U+FFFD (not a bad byte), and random bytes.
TEST(Utf16, DirectUtf8MatchesTheTripThroughTheBlock) {
  std::vector<std::string> texts = {
      "", "plain ascii text, longer than eight", std::string("ab\0cd", 5), std::string(13, 'x') + '\0' + "\xFF",
      "\xFF" + std::string("x\0y", 3), "caf\xC3\xA9 \xF0\x9F\x99\x82 \xEF\xBF\xBD ok", std::string(17, 'a') + "\xC3",
      "\xE0\x80\x80 overlong", "\xED\xA0\x80 surrogate", "\xF4\x90\x80\x80 too high", "\x80\x80 strays",
      std::string(9, 'q') + "\xF0\x9F" + std::string(9, 'r') + "\xC3\xA9",
  };
  // The seed is fixed, so each run tests the same 300 texts and a failure can be repeated.
  std::mt19937 random{14};
  for (int n = 0; n < 300; ++n) {
    std::string bytes(random() % 40, '\0');
    // About one byte in four may take any value, NUL included, and the others are lowercase
    // letters. This mixes ASCII runs of varying length with bad bytes.
    for (char& c : bytes) c = static_cast<char>(random() % 4 == 0 ? random() % 256 : 'a' + random() % 26);
    texts.push_back(bytes);
  }
  for (const std::string& text : texts) {
    // PrintToString escapes unprintable bytes, so a failing random text can be read in the output.
    SCOPED_TRACE(::testing::PrintToString(text));
    auto [want, want_units] = through_the_block(text);
    std::size_t units = 0;
    EXPECT_EQ(utf8_well_formed_until_nul(text, units), want);
    // The count must match as well as the text: for 13 letters, a NUL and a bad byte it is 13,
    // because nothing after the NUL counts.
    EXPECT_EQ(units, want_units);
  }
  // The NUL is appended separately, since a literal with one inside would be cut there and "gone"
  // would not be in the input.
  std::string latin1 = "a\xE9\xFF b";
  latin1 += '\0';
  latin1 += "gone";
  std::size_t units = 0;
  EXPECT_EQ(latin1_to_utf8_until_nul(latin1, units), "a\xC3\xA9\xC3\xBF b");
  // Each Latin-1 byte before the NUL is one character and one unit, so the count is 5 although the
  // UTF-8 result has 7 bytes.
  EXPECT_EQ(units, 5u);
}

}  // namespace
}  // namespace qv
