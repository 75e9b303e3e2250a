/*
 * Checks the texts that application notices carry and the way a log file on disk takes them. A
 * notice goes through log_notice, which puts time and target before its message, while
 * write_log_line takes finished text; both end up as CRLF lines in quorvik.log, with one older
 * generation beside it in quorvik.log.1. Nothing is written until init_folder has set a usable
 * folder, so the tests call it first unless its absence or failure is the subject. The files live
 * in temporary folders, and a fixed clock with a chosen time zone makes whole lines comparable.
 */
#include "log/log.h"

#include <stdlib.h>
#include <time.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/scoped_time_zone.h"

#include "support/system_texts.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

// Gives the same instant on each call, so a test can compare the written time to the second.
class FixedClock final : public SystemClock {
 public:
  explicit FixedClock(SysTime now) : now_(now) {}
  SysTime now() const override { return now_; }

 private:
  SysTime now_;
};

// 2025-03-07T13:05:09Z
const FixedClock kClock{SysTime{std::chrono::seconds{1741352709}}};

using testing_support::ScopedTimeZone;

TEST(AppNotice, EachKindHasItsTargetAndText) {
  // Row order is part of the check: the loop below compares each row's index with the numeric
  // value of its kind. A kind added in the middle needs its row at the same place, or the rows
  // after it fail.
  struct Case {
    AppNotice notice;
    const char* target;
    std::string message;
  } cases[] = {
      {AppNotice::started("/home/u/.local/share/Quorvik/quorvik.db"), "app",
       "started, history database at /home/u/.local/share/Quorvik/quorvik.db"},
      {AppNotice::shortcut_not_registered("Ctrl+Alt+V", "HotKey already registered"), "hotkey",
       "global shortcut Ctrl+Alt+V not registered, likely already taken by another program: "
       "HotKey already registered"},
      {AppNotice::watcher("cannot open the clipboard"), "clipboard",
       "watcher: cannot open the clipboard"},
      {AppNotice::save_failed("cannot save the clipboard entry: disk full"), "storage",
       "cannot save the entry: cannot save the clipboard entry: disk full"},
      {AppNotice::sweep_failed("cannot delete the clipboard entry: locked"), "storage",
       "cannot delete the expired entries, they stay in the database file although the panel "
       "hides them: cannot delete the clipboard entry: locked"},
      {AppNotice::event_not_delivered("history://entry-added"), "ipc",
       "cannot deliver `history://entry-added` to the frontend: the panel may show a stale "
       "history"},
      {AppNotice::window_failed("finestra `main` non trovata"), "window",
       "finestra `main` non trovata"},
      {AppNotice::autostart_refresh_failed("permission denied"), "autostart",
       "cannot refresh the autostart entry, the app may start visible at the next sign-in: "
       "permission denied"},
      {AppNotice::credential_store_unavailable(), "keystore", testing_support::kKeyStoreUnavailable},
      {AppNotice::credential_read_failed(), "keystore", "cannot read the stored credential"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].message);
    EXPECT_EQ(static_cast<std::size_t>(cases[i].notice.kind()), i);  // kinds in table order
    EXPECT_EQ(log_target_word(cases[i].notice.target()), cases[i].target);
    EXPECT_EQ(cases[i].notice.message(), cases[i].message);
  }
}

// Braces in a payload must come out as they went in. If the text were used as a format string, the
// placeholders would be replaced or rejected.
TEST(AppNotice, PayloadIsNotATemplate) {
  EXPECT_EQ(AppNotice::window_failed("{} {0} {:>9}").message(), "{} {0} {:>9}");
}

TEST(AppNotice, InvalidUtf8ShowsAsReplacementCharacters) {
  // Valid sequences stay: C3 A9 and F0 9F 98 80. E9 is followed by a plain letter and gives one
  // replacement character, FF gives another, and the unfinished sequence E2 82 gives one for its
  // two bytes together.
  const std::string path = "/home/\xC3\xA9l\xE9ve/\xE2\x82/x\xF0\x9F\x98\x80\xFF.db";
  EXPECT_EQ(AppNotice::started(path).message(),
            "started, history database at /home/\xC3\xA9l\xEF\xBF\xBDve/\xEF\xBF\xBD/"
            "x\xF0\x9F\x98\x80\xEF\xBF\xBD.db");
  // Surrogates and overlong forms are ill-formed too.
  EXPECT_EQ(AppNotice::watcher("\xED\xA0\x80|\xC0\xAF").message(),
            "watcher: \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Each test gets a new instance, so no log state carries over. log_ is declared after temp_ and is
// therefore destroyed first, while the folder object still exists.
class LogFileTest : public testing::Test {
 protected:
  fs::path folder() const { return temp_.path() / "Quorvik" / "logs"; }
  fs::path current() const { return folder() / "quorvik.log"; }
  fs::path previous() const { return folder() / "quorvik.log.1"; }

  TempFolder temp_;
  LogFile log_;
};

TEST_F(LogFileTest, WritesTimeTargetAndMessageWithCrLf) {
  ScopedTimeZone utc("UTC0");
  log_.init_folder(folder());
  log_.log_notice(AppNotice::started("/data/quorvik.db"), kClock);
  EXPECT_EQ(read_file(current()),
            "2025-03-07T13:05:09+00:00 [app] started, history database at /data/quorvik.db\r\n");
}

TEST_F(LogFileTest, WritesTheLocalOffset) {
  // POSIX zone strings count the offset westwards, so CET-1 is one hour ahead of UTC. Summer time
  // starts on the last Sunday of March, after the clock's 7 March, so 13:05:09 UTC is written as
  // 14:05:09+01:00.
  ScopedTimeZone rome("CET-1CEST,M3.5.0,M10.5.0/3");
  log_.init_folder(folder());
  log_.log_notice(AppNotice::credential_read_failed(), kClock);
  EXPECT_EQ(read_file(current()),
            "2025-03-07T14:05:09+01:00 [keystore] cannot read the stored credential\r\n");
}

TEST_F(LogFileTest, EveryCrAndLfBecomesOneSpace) {
  log_.init_folder(folder());
  // The replacement goes character by character, so CR LF turns into two spaces, as do the two
  // final LFs. Without it one message would read as several log lines.
  log_.write_log_line("a\r\nb\nc\rd\n\n");
  log_.write_log_line("next");
  EXPECT_EQ(read_file(current()), "a  b c d  \r\nnext\r\n");
}

TEST_F(LogFileTest, RotatesAtTheThreshold) {
  // The size before the write decides, not the size after it: 524,287 bytes still take the line
  // and grow past the threshold, while 524,288 bytes are moved to quorvik.log.1 first.
  struct Case {
    std::size_t existing;
    bool rotated;
  } cases[] = {{524'287, false}, {524'288, true}, {600'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing);
    // Each case needs its own LogFile, because a log keeps the first folder it was given.
    TempFolder temp;
    LogFile log;
    const fs::path dir = temp.path() / "logs";
    log.init_folder(dir);
    // Two bytes are left for the CRLF, so the file has the exact size of the case and ends in a
    // whole line. A cut last line would make the log add an ending of its own and change the
    // expected content.
    const std::string old = std::string(c.existing - 2, 'x') + "\r\n";  // whole lines
    write_file(dir / "quorvik.log", old);
    write_file(dir / "quorvik.log.1", "older generation");
    log.write_log_line("line");
    if (c.rotated) {
      EXPECT_EQ(read_file(dir / "quorvik.log"), "line\r\n");
      // The rotated file replaces the older generation, so at most two files are kept.
      EXPECT_EQ(read_file(dir / "quorvik.log.1"), old);
    } else {
      EXPECT_EQ(read_file(dir / "quorvik.log"), old + "line\r\n");
      EXPECT_EQ(read_file(dir / "quorvik.log.1"), "older generation");
    }
  }
}

TEST_F(LogFileTest, NothingBeforeTheFolderIsSet) {
  log_.log_notice(AppNotice::started("/data/quorvik.db"), kClock);
  log_.write_log_line("lost");
  EXPECT_FALSE(log_.has_folder());
  EXPECT_TRUE(fs::is_empty(temp_.path()));
}

TEST_F(LogFileTest, AFileInTheWayKeepsLoggingOff) {
  const fs::path cases[] = {
      temp_.path() / "logs",              // the log folder itself is a file
      temp_.path() / "Quorvik" / "logs",  // a parent is a file
  };
  write_file(temp_.path() / "logs", "not a folder");
  write_file(temp_.path() / "Quorvik", "not a folder");
  for (const auto& path : cases) {
    SCOPED_TRACE(path);
    LogFile log;
    log.init_folder(path);
    EXPECT_FALSE(log.has_folder());
    log.log_notice(AppNotice::credential_read_failed(), kClock);
  }
  // Both blocking files must keep their content: a failed setup may neither replace nor append to
  // them.
  EXPECT_EQ(read_file(temp_.path() / "logs"), "not a folder");
  EXPECT_EQ(read_file(temp_.path() / "Quorvik"), "not a folder");
}

#ifndef _WIN32
// Other accounts lose their rights; a folder the user made read-only stays so.
TEST_F(LogFileTest, TheFolderLosesOnlyOtherAccountsRights) {
  fs::create_directories(folder());
  // The expected mode is the old one with the group and other bits cleared, as in 0755 & 0700 =
  // 0700. 0555 becomes 0500, which shows that the owner is not given back a write right.
  for (const auto& [before, after] : {std::pair{0777u, 0700u}, {0755u, 0700u}, {0555u, 0500u}, {0700u, 0700u}}) {
    SCOPED_TRACE(before);
    fs::permissions(folder(), fs::perms(before));
    LogFile log;
    log.init_folder(folder());
    EXPECT_EQ(static_cast<unsigned>(fs::status(folder()).permissions()), after);
  }
}
#endif

TEST_F(LogFileTest, TheFirstFolderStays) {
  log_.init_folder(folder());
  log_.init_folder(temp_.path() / "elsewhere");
  log_.write_log_line("here");
  EXPECT_EQ(read_file(current()), "here\r\n");
  EXPECT_FALSE(fs::exists(temp_.path() / "elsewhere" / "quorvik.log"));
}

TEST_F(LogFileTest, ADeletedFileIsCreatedAgain) {
  log_.init_folder(folder());
  log_.write_log_line("one");
  fs::remove(current());
  // On POSIX a handle kept open would go on writing to the removed file without an error, so the
  // line shows up here only if the log opens the path afresh.
  log_.write_log_line("two");
  EXPECT_EQ(read_file(current()), "two\r\n");
}

TEST_F(LogFileTest, AnUnopenableFileLosesTheLineQuietly) {
  log_.init_folder(folder());
  fs::create_directory(current());  // a folder where the file should be
  log_.write_log_line("lost");
  EXPECT_TRUE(fs::is_directory(current()));
  // Once the obstacle is gone, the next line must arrive: a failed open costs that line and does
  // not switch the log off.
  fs::remove(current());
  log_.write_log_line("kept");
  EXPECT_EQ(read_file(current()), "kept\r\n");
}

// A line an earlier run left cut short (a full disk, a crash) is ended first,
// so the next line starts a line of its own.
TEST_F(LogFileTest, ALineLeftCutIsEndedBeforeTheNextOne) {
  // In the last case CR is already there and just LF is added; a full CRLF would leave a doubled
  // CR. An empty file gets no line ending in front.
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"", "next\r\n"},
      {"whole\r\n", "whole\r\nnext\r\n"},
      {"a\r\nb [storage] cannot save the clipboard en", "a\r\nb [storage] cannot save the clipboard en\r\nnext\r\n"},
      {"cut between CR and LF\r", "cut between CR and LF\r\nnext\r\n"},
  };
  log_.init_folder(folder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    // The file changes behind the back of the same LogFile, so the log has to look at the file's
    // last bytes instead of remembering how its own last write ended.
    write_file(current(), c.before);
    log_.write_log_line("next");
    EXPECT_EQ(read_file(current()), c.after);
  }
}

#ifndef _WIN32
// A file size limit stands in for a full disk: a write past it is cut short,
// and the rest fails (EFBIG, its signal ignored).
class ScopedFileSizeLimit {
 public:
  // The signal is ignored before the limit drops, because SIGXFSZ ends the process by default.
  // Just the soft limit is lowered, so an unprivileged process can raise it again.
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved_action_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // Reverse order of the constructor: the limit goes up while the signal is still ignored, so no
  // write in between can end the process.
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &saved_action_, nullptr);
  }
  // Limit and signal action belong to the whole process, and a copy would restore them a second
  // time.
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  struct sigaction saved_action_{};
  bool ok_ = false;
};

// The disk fills in the middle of a line and then has room again: the line
// after the cut one starts a line of its own.
TEST_F(LogFileTest, ALineCutByAFullDiskIsEndedBeforeTheNextOne) {
  log_.init_folder(folder());
  log_.write_log_line("first");
  {
    // "first" with its CRLF is 7 bytes, so the limit is 17 and the next line gets 10 bytes:
    // "second, lo". The inner scope lifts the limit before the third line is written.
    const ScopedFileSizeLimit full(fs::file_size(current()) + 10);
    ASSERT_TRUE(full.ok());
    log_.write_log_line("second, longer than the room left");
  }
  log_.write_log_line("third");
  EXPECT_EQ(read_file(current()), "first\r\nsecond, lo\r\nthird\r\n");
}
#endif

TEST_F(LogFileTest, LinesFromManyThreadsNeverInterleave) {
  log_.init_folder(folder());
  constexpr int kThreads = 8;
  constexpr int kLines = 150;
  // Line lengths vary up to a few KiB, so the files rotate several times.
  auto line_of = [](int thread, int i) {
    // Thread and index make each line unique, and the filler letter differs by thread, so a mix of
    // two lines matches no expected one. The fillers add up to about 2 MB, several times the
    // rotation threshold.
    return fmt::format(
        "t{} l{} {}", thread, i,
        std::string(static_cast<std::size_t>(i * 37 % 4000), static_cast<char>('a' + thread)));
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log_.write_log_line(line_of(t, i));
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) expected.insert(line_of(t, i));
  }
  std::size_t seen = 0;
  // Rotation drops older generations, so not all 1,200 lines can be expected. What is left in the
  // two files must consist of whole, known lines.
  for (const fs::path& file : {previous(), current()}) {
    const std::string content = read_file(file);
    ASSERT_TRUE(content.ends_with("\r\n"));
    std::size_t start = 0;
    while (start < content.size()) {
      const std::size_t end = content.find("\r\n", start);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(expected.count(content.substr(start, end - start)), 1u);
      // Skips the CRLF. For "ab\r\ncd\r\n" start goes 0, 4, 8 and stops at the size.
      start = end + 2;
      ++seen;
    }
  }
  EXPECT_GT(seen, 0u);
  // A line is added only below the threshold, so a file exceeds it by less than one line. The
  // longest is 8 bytes of prefix, 3,996 of filler and 2 of CRLF, well under 5,000.
  EXPECT_LT(fs::file_size(current()), LogFile::kRotateAtBytes + 5000);
}

}  // namespace
}  // namespace qv
