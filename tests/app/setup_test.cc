/*
 * Runs setup() over a fake shell, a temporary folder and a real database, and compares the order
 * of its visible effects with an expected trace. SetupFixture fills the hooks of SetupServices
 * with lambdas that append to that trace; a test adjusts the fakes or hooks and then starts once.
 * Failures fall into two groups. A refused shortcut, a panel that is missing or will not show, a
 * failed autostart refresh and a damaged database are logged and the start goes on, while a failed
 * tray, data folder, database opening or background start ends it with an error.
 */
#include "app/setup.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "fakes/fake_shell.h"
#include "storage/history.h"
#include "storage/settings.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(LaunchedAtLoginTest, OnlyTheExactFlagCounts) {
  struct Case {
    std::vector<std::string> args;
    bool want;
  };
  // An argument must equal the flag as a whole, at any position: case, a trailing space, an added
  // value or a stray byte in front all make it a different argument.
  const Case cases[] = {
      {{"/usr/bin/quorvik"}, false},
      {{"/usr/bin/quorvik", "--autostart"}, true},
      {{"--autostart"}, true},  // The program path counts too.
      {{"/usr/bin/quorvik", "x", "--autostart"}, true},
      {{"/usr/bin/quorvik", "--Autostart"}, false},
      {{"/usr/bin/quorvik", "--autostart "}, false},
      {{"/usr/bin/quorvik", "--autostart=1"}, false},
      {{"/usr/bin/quorvik", "-autostart"}, false},
      {{"/usr/bin/quorvik", "\xff--autostart"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(launched_at_login(c.args), c.want);
  }
}

// Set-up over the in-memory shell, a temp data folder and the real database;
// every visible effect is written to `trace` in the order it happens.
struct SetupFixture {
  fakes::FakeWindowHost windows;
  fakes::FakeWindow& panel = windows.add("main");
  fakes::FakeEventLoop loop;
  fakes::FakeTray tray;
  fakes::FakeHotKeys hot_keys;
  fakes::FakeLaunchAtLogin autostart;
  std::vector<std::string> trace;
  // Notices from the shell and from services.log get the same prefix and the same list, so the
  // trace shows their common order but not which route a line took.
  LogNotices notices{[this](const AppNotice& n) { trace.push_back("log " + n.message()); }};
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(1024, 1);
  RgbaImage icon{16, 16, pixels};
  // Takes the address of icon and is itself passed to services below, so these members must keep
  // their order.
  ShellApp app{windows, loop, tray, hot_keys, notices, &icon};
  std::vector<std::string> args{"/usr/bin/quorvik"};
  // The process id and the test name keep parallel runs apart. Fixtures built in a loop within one
  // test share this path, which is why the constructor empties it first.
  fs::path root = fs::temp_directory_path() / ("quorvik-setup-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<Storage> background_storage;
  SetupServices services{app, autostart, args, {}, {}, {}, {}, {}};

  SetupFixture() {
    fs::remove_all(root);
    services.init_log_folder = [this] { trace.push_back("log folder"); };
    services.log = [this](const AppNotice& n) { trace.push_back("log " + n.message()); };
    services.data_folder = [this]() -> std::expected<fs::path, std::string> { return root / "Quorvik"; };
    // Notes the path relative to root, so that expected traces do not depend on the temporary
    // folder, and then opens a real database.
    services.open_database = [this](const fs::path& path) {
      trace.push_back("open " + path.lexically_relative(root).generic_string());
      return open_database(path);
    };
    services.start_background = [this](const std::shared_ptr<Storage>& storage) -> std::expected<void, std::string> {
      trace.push_back("background");
      // Keeps a share of the storage, so that a test can look at it after setup() has returned.
      background_storage = storage;
      return {};
    };
  }
  // The database is closed first: Windows does not remove a file that is open.
  ~SetupFixture() {
    background_storage.reset();
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal, which matters inside a
    // destructor.
    fs::remove_all(root, ignored);
  }

  std::expected<void, std::string> run() {
    auto result = setup(services);
    // Position 1 is right after "log folder", the first effect of a start. With a failed tray
    // there is no spec and so no line.
    if (tray.spec) trace.insert(trace.begin() + 1, "tray");  // The fake records it; put it where it happened.
    return result;
  }
  std::string started() const {
    return "log started, history database at " + path_text(root / "Quorvik" / "quorvik.db");
  }
};

TEST(SetupTest, NormalStartBringsEverythingUpInOrder) {
  SetupFixture f;
  ASSERT_TRUE(f.run().has_value());
  EXPECT_EQ(f.trace,
            (std::vector<std::string>{"log folder", "tray", "open Quorvik/quorvik.db", f.started(), "background"}));
  EXPECT_TRUE(f.hot_keys.shortcut.has_value());
  EXPECT_TRUE(f.panel.visible && f.panel.focused);
  EXPECT_EQ(f.autostart.enable_calls, 0);  // Not registered: nothing is written.
  ASSERT_NE(f.background_storage, nullptr);
  EXPECT_EQ(f.background_storage->path(), f.root / "Quorvik/quorvik.db");
}

#ifndef _WIN32
// A data folder the user made read-only stays read-only: only other accounts
// lose their rights.
TEST(SetupTest, TheDataFolderLosesOnlyOtherAccountsRights) {
  // The owner's bits stay and the rest are cleared: 0755 & 0700 is 0700, and 0555 & 0700 is 0500.
  for (const auto& [before, after] : {std::pair{0755u, 0700u}, {0555u, 0500u}}) {
    SCOPED_TRACE(before);
    SetupFixture f;
    fs::create_directories(f.root / "Quorvik");
    fs::permissions(f.root / "Quorvik", fs::perms(before));
    (void)f.run();
    // The outcome of the run is ignored, since in a folder with mode 0500 an ordinary account
    // cannot create the database file.
    EXPECT_EQ(static_cast<unsigned>(fs::status(f.root / "Quorvik").permissions()), after);
  }
}
#endif

TEST(SetupTest, ADamagedDatabaseIsReportedOnceAndStartsAllTheSame) {
  SetupFixture f;
  const fs::path path = f.root / "Quorvik/quorvik.db";
  fs::create_directories(path.parent_path());
  {
    // The inner block closes this storage before the file is overwritten below.
    auto storage = open_database(path);
    ASSERT_TRUE(storage);
    // Written first so that no retention limit trims the rows that give the file its bulk.
    ASSERT_TRUE(write_setting(**storage, "history_retention_limit", "unlimited"));
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(save_entry(**storage, {std::string(1000, 'a'), to_local(SystemClock::real().now()), std::nullopt}));
    }
  }
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    // The integer divisions round down to the start of a 4096-byte block near the middle: a file
    // of 50 blocks gives 25 * 4096 = 102400. The start of the file, with the SQLite header, stays
    // intact, so the database can still be opened.
    file.seekp(static_cast<std::streamoff>(fs::file_size(path) / 4096 / 2 * 4096));
    file << std::string(4096, '\x5a');
  }
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(f.run().has_value());
  const std::string printed = ::testing::internal::GetCapturedStderr();

  const std::string notice = "the history database is damaged, new copies may not be saved until the file is "
                             "repaired or replaced: ";
  // The order is log folder, tray, open, started, damage notice, background, so the notice is at
  // index 4.
  ASSERT_EQ(f.trace.size(), 6u);
  EXPECT_EQ(f.trace[3], f.started());
  EXPECT_TRUE(f.trace[4].starts_with("log " + notice)) << f.trace[4];
  EXPECT_EQ(f.trace[5], "background");
  EXPECT_TRUE(printed.starts_with("quorvik: " + notice)) << printed;
  // One line break in the captured output means the notice was printed once.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
}

TEST(SetupTest, AutostartLeavesThePanelHiddenAndRefreshesARegistration) {
  SetupFixture f;
  f.args.push_back("--autostart");
  // Set again after the push, because a view or copy taken when the fixture was built would not
  // include the new argument.
  f.services.args = f.args;
  // Made visible beforehand, so that a hidden panel afterwards proves setup() hid it.
  f.panel.visible = true;
  f.autostart.registered = true;
  ASSERT_TRUE(f.run().has_value());
  EXPECT_FALSE(f.panel.visible);
  EXPECT_EQ(f.autostart.enable_calls, 1);
}

TEST(SetupTest, ConvenienceStepsLogAndGoOn) {
  SetupFixture f;
  // Three failures in one start: the trace must show them in the order shortcut, panel, autostart,
  // all before the database is opened.
  f.hot_keys.refuse_with = "Ctrl+Alt+V is grabbed by another X client";
  f.panel.fail_on = "show";
  f.autostart.fail_with = "cannot read the autostart entry";
  ASSERT_TRUE(f.run().has_value());
  EXPECT_EQ(f.trace, (std::vector<std::string>{
                         "log folder", "tray",
                         "log global shortcut Ctrl+Alt+V not registered, likely already taken by another program: "
                         "Ctrl+Alt+V is grabbed by another X client",
                         "log show failed",
                         "log cannot refresh the autostart entry, the app may start visible at the next sign-in: "
                         "cannot read the autostart entry",
                         "open Quorvik/quorvik.db", f.started(), "background"}));
}

TEST(SetupTest, LaunchAtLoginRefreshRewritesOnlyARegistrationAndLogsItsFailures) {
  const std::string refresh_failed =
      "log cannot refresh the autostart entry, the app may start visible at the next sign-in: ";
  struct Case {
    const char* name;
    bool registered;
    std::optional<std::string> query_fails, rewrite_fails;
    // Counts attempts, not successes: a rewrite that fails still gives 1, while a failed query
    // gives 0 because no rewrite is tried.
    int rewrites;
    std::optional<std::string> logged;
  };
  const Case cases[] = {
      {"NotRegistered", false, {}, {}, 0, {}},
      {"Registered", true, {}, {}, 1, {}},
      {"QueryFails", true, "cannot read", {}, 0, refresh_failed + "cannot read"},
      {"RewriteFails", true, {}, "cannot write", 1, refresh_failed + "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupFixture f;
    f.autostart.registered = c.registered;
    f.autostart.fail_with = c.query_fails;
    f.autostart.enable_fails_with = c.rewrite_fails;
    ASSERT_TRUE(f.run().has_value());
    EXPECT_EQ(f.autostart.enable_calls, c.rewrites);
    const auto line = std::find_if(f.trace.begin(), f.trace.end(),
                                   [](const std::string& t) { return t.starts_with("log cannot refresh"); });
    // A missing line becomes nullopt, so cases that expect silence and cases that expect a text
    // share one comparison.
    EXPECT_EQ(line == f.trace.end() ? std::nullopt : std::optional(*line), c.logged);
  }
}

TEST(SetupTest, MissingPanelIsLoggedWithItsItalianText) {
  SetupFixture f;
  fakes::FakeWindowHost empty;
  ShellApp app{empty, f.loop, f.tray, f.hot_keys, f.notices, &f.icon};
  // The fixture's services are tied to f.app, so a second set is built around the app without
  // windows, using the same hooks. As run() is bypassed, no "tray" line is inserted and the notice
  // is at index 1.
  SetupServices without_panel{app, f.autostart, f.args, f.services.init_log_folder, f.services.log,
                              f.services.data_folder, f.services.open_database, f.services.start_background};
  ASSERT_TRUE(setup(without_panel).has_value());
  EXPECT_EQ(f.trace[1], "log finestra `main` non trovata");
}

TEST(SetupTest, EssentialFailuresEndSetUpWithTheirTextAndNoStartedLine) {
  struct Case {
    const char* name;
    std::function<void(SetupFixture&)> arrange;
    std::string text;  // "{path}" stands for `under` in the fixture's folder
    // Whether the open hook was called, not whether it succeeded; a database that cannot be opened
    // still has true here.
    bool opened;
    const char* under = "";
  };
  const Case cases[] = {
      {"NoIcon", [](SetupFixture& f) { f.app.default_icon = nullptr; }, "nessuna icona di default da usare nella tray",
       false},
      {"TrayShell", [](SetupFixture& f) { f.tray.fail_with = "no tray"; }, "no tray", false},
      {"NoDataFolder",
       [](SetupFixture& f) {
         f.services.data_folder = []() -> std::expected<fs::path, std::string> { return std::unexpected("unknown path"); };
       },
       "cannot resolve the application data directory: unknown path", false},
      {"FileInTheWay",
       [](SetupFixture& f) {
         fs::create_directories(f.root);
         // A plain file now has the name of the data folder, so creating the folder fails.
         std::ofstream(f.root / "Quorvik") << "x";
       },
       "cannot create the database directory {path}: Not a directory (os error 20)", false, "Quorvik"},
      {"DatabaseNotADatabase",
       [](SetupFixture& f) {
         // Here a folder sits at the path of the database file: creating the parent works, and the
         // failure comes only from SQLite.
         fs::create_directories(f.root / "Quorvik/quorvik.db");
       },
       "cannot open the database at {path}: unable to open database file", true, "Quorvik/quorvik.db"},
      {"Background",
       [](SetupFixture& f) {
         f.services.start_background = [](const std::shared_ptr<Storage>&) -> std::expected<void, std::string> {
           return std::unexpected("cannot start the clipboard watcher");
         };
       },
       "cannot start the clipboard watcher", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupFixture f;
    c.arrange(f);
    auto result = f.run();
    ASSERT_FALSE(result.has_value());
    std::string text = c.text;
    if (auto at = text.find("{path}"); at != std::string::npos) {
      // 6 is the length of "{path}". The real path is known only now, because it contains the
      // process id.
      text.replace(at, 6, path_text((f.root / c.under).make_preferred()));
    }
    EXPECT_EQ(result.error(), text);
    const bool started = std::find(f.trace.begin(), f.trace.end(), f.started()) != f.trace.end();
    // The started line is logged once the database is open, so of these failures only the
    // background one comes after it.
    EXPECT_EQ(started, std::string_view(c.name) == "Background");
    const bool opened = std::any_of(f.trace.begin(), f.trace.end(), [](const std::string& t) { return t.starts_with("open"); });
    EXPECT_EQ(opened, c.opened);
    if (!f.tray.spec) {
      EXPECT_FALSE(f.hot_keys.shortcut.has_value());  // Nothing after a failed tray.
    }
  }
}

}  // namespace
}  // namespace qv
