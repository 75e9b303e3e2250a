#include "app/setup.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "fakes/fake_shell.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(LaunchedAtLoginTest, OnlyTheExactFlagCounts) {
  struct Case {
    std::vector<std::string> args;
    bool want;
  };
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
  LogNotices notices{[this](const AppNotice& n) { trace.push_back("log " + n.message()); }};
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(1024, 1);
  RgbaImage icon{16, 16, pixels};
  ShellApp app{windows, loop, tray, hot_keys, notices, &icon};
  std::vector<std::string> args{"/usr/bin/quorvik"};
  fs::path root = fs::temp_directory_path() / ("quorvik-setup-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<Storage> background_storage;
  SetupServices services{app, autostart, args, {}, {}, {}, {}, {}};

  SetupFixture() {
    fs::remove_all(root);
    services.init_log_folder = [this] { trace.push_back("log folder"); };
    services.log = [this](const AppNotice& n) { trace.push_back("log " + n.message()); };
    services.data_folder = [this]() -> std::expected<fs::path, std::string> { return root / "Quorvik"; };
    services.open_database = [this](const fs::path& path) {
      trace.push_back("open " + path.lexically_relative(root).generic_string());
      return open_database(path);
    };
    services.start_background = [this](const std::shared_ptr<Storage>& storage) -> std::expected<void, std::string> {
      trace.push_back("background");
      background_storage = storage;
      return {};
    };
  }
  // The database is closed first: Windows does not remove a file that is open.
  ~SetupFixture() {
    background_storage.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  std::expected<void, std::string> run() {
    auto result = setup(services);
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

TEST(SetupTest, AutostartLeavesThePanelHiddenAndRefreshesARegistration) {
  SetupFixture f;
  f.args.push_back("--autostart");
  f.services.args = f.args;
  f.panel.visible = true;
  f.autostart.registered = true;
  ASSERT_TRUE(f.run().has_value());
  EXPECT_FALSE(f.panel.visible);
  EXPECT_EQ(f.autostart.enable_calls, 1);
}

TEST(SetupTest, ConvenienceStepsLogAndGoOn) {
  SetupFixture f;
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
    EXPECT_EQ(line == f.trace.end() ? std::nullopt : std::optional(*line), c.logged);
  }
}

TEST(SetupTest, MissingPanelIsLoggedWithItsItalianText) {
  SetupFixture f;
  fakes::FakeWindowHost empty;
  ShellApp app{empty, f.loop, f.tray, f.hot_keys, f.notices, &f.icon};
  SetupServices without_panel{app, f.autostart, f.args, f.services.init_log_folder, f.services.log,
                              f.services.data_folder, f.services.open_database, f.services.start_background};
  ASSERT_TRUE(setup(without_panel).has_value());
  EXPECT_EQ(f.trace[1], "log finestra `main` non trovata");
}

TEST(SetupTest, EssentialFailuresEndSetUpWithTheirTextAndNoStartedLine) {
  struct Case {
    const char* name;
    std::function<void(SetupFixture&)> arrange;
    std::string text_start;
    bool opened;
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
         std::ofstream(f.root / "Quorvik") << "x";
       },
       "cannot create the database directory", false},
      {"DatabaseNotADatabase",
       [](SetupFixture& f) {
         fs::create_directories(f.root / "Quorvik/quorvik.db");
       },
       "", true},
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
    EXPECT_TRUE(result.error().starts_with(c.text_start)) << result.error();
    const bool started = std::find(f.trace.begin(), f.trace.end(), f.started()) != f.trace.end();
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
