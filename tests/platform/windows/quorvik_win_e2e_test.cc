// quorvik.exe itself under Wine with a desktop: it starts and logs under the
// roaming data folder, records another program's copy, lets a secret-looking
// copy expire, hands a second start over, and ends through its tray's "quit".
#include <windows.h>

#include <shlobj.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "child_process_win.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::beside_this_test;
using testing_support::ChildProcess;

constexpr std::string_view kPlain = "a copy made by another program";
// A cloud access key id: the detectors give it an expiry.
constexpr std::string_view kSecret = "AKIAQZ7XKW3JTB5MNRVP";

// The program as the build made it; the tests run under Wine, which sees the
// build machine's root as drive Z:.
std::wstring program_path() {
  std::wstring path = testing_support::wide(QUORVIK_EXE);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return L"Z:" + path;
}

fs::path roaming_folder() {
  wchar_t* path = nullptr;
  EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)));
  fs::path folder = path != nullptr ? fs::path(path) : fs::path();
  CoTaskMemFree(path);
  return folder;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

template <typename Condition>
bool wait_until(Condition done, std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The history database, opened beside the running program (SQLite's own
// locking keeps the two apart).
class Database {
 public:
  explicit Database(const fs::path& path) {
    const std::u8string name = path.u8string();
    if (sqlite3_open_v2(std::string(name.begin(), name.end()).c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path.string();
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The first column of the first row, as text; nothing when there is no row.
  std::optional<std::string> value(const std::string& sql, std::string_view text) {
    sqlite3_stmt* statement = nullptr;
    std::optional<std::string> found;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(statement, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* column = sqlite3_column_text(statement, 0);
      found = column != nullptr ? reinterpret_cast<const char*>(column) : "NULL";
    }
    sqlite3_finalize(statement);
    return found;
  }

  bool execute(const std::string& sql, std::string_view text) {
    sqlite3_stmt* statement = nullptr;
    const bool done =
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(statement, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return done;
  }

 private:
  sqlite3* db_ = nullptr;
};

class QuorvikWinE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = roaming_folder() / "Quorvik";
    std::error_code error;
    fs::remove_all(folder_, error);
    ASSERT_FALSE(error) << error.message();
  }

  fs::path database() const { return folder_ / "quorvik.db"; }
  std::string log() const { return read_file(folder_ / "logs" / "quorvik.log"); }

  std::unique_ptr<ChildProcess> start(std::vector<std::string> args = {}) {
    const std::size_t lines_before = started_lines();
    auto program = std::make_unique<ChildProcess>(program_path(), args);
    EXPECT_TRUE(wait_until([&] { return started_lines() > lines_before; })) << "no Started line; log:\n" << log();
    return program;
  }

  std::size_t started_lines() const {
    const std::string expected = "[app] started, history database at " + database().string();
    std::size_t count = 0;
    const std::string text = log();
    for (std::size_t at = text.find(expected); at != std::string::npos; at = text.find(expected, at + 1)) ++count;
    return count;
  }

  static void copy_elsewhere(std::string_view text) {
    EXPECT_EQ(ChildProcess(beside_this_test(L"clipboard_offer_win.exe"), {std::string(text)}).finish(), 0);
  }

  // The tray menu's "quit", as its menu sends it: the commands are the items'
  // positions + 1, and "quit" is the second.
  static void choose_quit() {
    const HWND tray = FindWindowW(L"QuorvikTray", nullptr);
    ASSERT_NE(tray, nullptr) << "no tray window";
    ASSERT_TRUE(PostMessageW(tray, WM_COMMAND, MAKEWPARAM(2, 0), 0));
  }

  static bool panel_visible() {
    const HWND panel = FindWindowW(L"QuorvikPanel", nullptr);
    return panel != nullptr && IsWindowVisible(panel);
  }

  bool has_row(std::string_view text) {
    return Database(database()).value("SELECT id FROM clipboard_history WHERE text = ?1", text).has_value();
  }

  fs::path folder_;
};

TEST_F(QuorvikWinE2eTest, StartsCapturesHandsASecondStartOverAndQuitsFromTheTray) {
  auto first = start();
  ASSERT_TRUE(first->running());
  EXPECT_TRUE(panel_visible()) << "a normal start shows the panel";

  copy_elsewhere(kPlain);
  EXPECT_TRUE(wait_until([&] { return has_row(kPlain); })) << "the copy never became a row";
  EXPECT_EQ(Database(database()).value("SELECT expires_at FROM clipboard_history WHERE text = ?1", kPlain), "NULL");

  // A second start, with or without "--autostart", hands over and ends with 0.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--autostart"}}) {
    EXPECT_EQ(ChildProcess(program_path(), args).finish(), 0);
    EXPECT_TRUE(first->running());
  }
  EXPECT_EQ(started_lines(), 1u);

  choose_quit();
  EXPECT_EQ(first->finish(), 0);
}

// A running instance that cannot be told (elevated, or still without its
// window): the later start never runs beside it, and says why in the log.
TEST_F(QuorvikWinE2eTest, AStartThatCannotReachTheRunningInstanceEndsWithZeroAndSaysSo) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, L"com.quorvik.app-sim");
  ASSERT_NE(mutex, nullptr);
  const int status = ChildProcess(program_path(), {}).finish();
  CloseHandle(mutex);
  EXPECT_EQ(status, 0);
  EXPECT_NE(log().find("[window] the running instance has no window to hand this start to"), std::string::npos)
      << log();
  EXPECT_EQ(started_lines(), 0u);
}

// A secret's 180 seconds are stood in for by moving its expiry into the past
// while the program is not running; the sweep at the next start removes it.
TEST_F(QuorvikWinE2eTest, ASecretLookingCopyExpires) {
  {
    auto program = start({"--autostart"});
    EXPECT_FALSE(panel_visible()) << "a start at login keeps the panel hidden";
    copy_elsewhere(kPlain);
    copy_elsewhere(kSecret);
    ASSERT_TRUE(wait_until([&] { return has_row(kSecret) && has_row(kPlain); })) << "the copies never became rows";
    const auto lifetime = Database(database()).value(
        "SELECT CAST(round((julianday(expires_at) - julianday(captured_at)) * 86400) AS INTEGER) "
        "FROM clipboard_history WHERE text = ?1",
        kSecret);
    EXPECT_EQ(lifetime, "180");
    choose_quit();
    ASSERT_EQ(program->finish(), 0);
  }

  ASSERT_TRUE(Database(database()).execute(
      "UPDATE clipboard_history SET expires_at = '2000-01-01T00:00:00+00:00' WHERE text = ?1", kSecret));
  auto program = start({"--autostart"});
  EXPECT_TRUE(wait_until([&] { return !has_row(kSecret); })) << "the expired secret is still there";
  EXPECT_TRUE(has_row(kPlain));
  choose_quit();
  EXPECT_EQ(program->finish(), 0);
}

}  // namespace
}  // namespace qv
