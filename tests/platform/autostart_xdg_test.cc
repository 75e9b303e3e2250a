// Launch at login through the XDG autostart entry, on real files.
#include "platform/linux/autostart_xdg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <glib.h>
#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace qv::linux_shell {
namespace {

namespace fs = std::filesystem;

using testing_support::read_file;
using TempDir = testing_support::TempFolder;

TEST(AutostartAdapterTest, ExecLineQuotesEveryArgument) {
  struct Case {
    std::string exe, want;
  };
  // Two layers of escaping add up. Exec quoting puts a backslash before a double quote, backtick,
  // dollar or backslash, then the key file format doubles each backslash. So a quote in the path
  // ends up with two backslashes before it, and a single backslash becomes four. A percent sign is
  // doubled because Exec uses it for field codes, and a newline becomes \n, as a raw one would end
  // the key.
  const Case cases[] = {
      {"/usr/bin/quorvik", R"("/usr/bin/quorvik" --autostart)"},
      {"/opt/My Apps/quorvik", R"("/opt/My Apps/quorvik" --autostart)"},
      {"/opt/100%/q", R"("/opt/100%%/q" --autostart)"},
      {"/opt/a\"b`c$d/q", R"("/opt/a\\"b\\`c\\$d/q" --autostart)"},
      {"/opt/back\\slash/q", R"("/opt/back\\\\slash/q" --autostart)"},
      {"/opt/new\nline/q", R"("/opt/new\nline/q" --autostart)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    EXPECT_EQ(desktop_exec_line(c.exe, {"--autostart"}), c.want);
  }
  // Arguments are quoted only when they must be.
  EXPECT_EQ(desktop_exec_line("/q", {"", "a b", "50%", "x=1"}), R"("/q" "" "a b" "50%%" "x=1")");
}

// What a session manager runs: the Exec key read as a string value, then split
// into arguments by the shell quoting rules.
std::vector<std::string> exec_argv_of(const fs::path& entry) {
  // Undoes the two layers in reverse: g_key_file_get_string resolves the key file escapes, then
  // g_shell_parse_argv the quotes. Doubled percent signs stay doubled, as neither call knows field
  // codes. If a step fails the result is empty, which no caller's expected list matches.
  std::vector<std::string> argv;
  GKeyFile* file = g_key_file_new();
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    GError* error = nullptr;
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", &error);
    gint count = 0;
    gchar** parsed = nullptr;
    // On an error exec is null, so the check must come before the parse.
    if (error == nullptr && g_shell_parse_argv(exec, &count, &parsed, nullptr)) {
      // Copies the arguments into strings before the array that holds them is freed.
      argv.assign(parsed, parsed + count);
      g_strfreev(parsed);
    }
    // Both calls accept null, so success and failure share this cleanup.
    g_clear_error(&error);
    g_free(exec);
  }
  g_key_file_free(file);
  return argv;
}

TEST(AutostartAdapterTest, DesktopReadersGetTheExecutableBack) {
  TempDir dir;
  const fs::path entry = dir.path() / "quorvik.desktop";
  // All paths go to the same entry file, so each enable() must also replace the content of the one
  // before.
  for (const std::string exe : {"/opt/My Apps/quorvik", "/opt/a\"b`c$d/q", "/opt/back\\slash/q",
                                "/opt/new\nline/q", "/opt/it's/q"}) {
    SCOPED_TRACE(exe);
    ASSERT_TRUE(XdgAutostart(entry.string(), exe, {"--autostart"}).enable().has_value());
    EXPECT_EQ(exec_argv_of(entry), (std::vector<std::string>{exe, "--autostart"}));
  }
}

TEST(AutostartAdapterTest, EnableWritesTheEntryAndDisableRemovesIt) {
  TempDir dir;
  // Neither config nor autostart exists yet, so enable() has to create both. Until then a missing
  // entry counts as switched off, not as an error.
  const fs::path entry = dir.path() / "config/autostart/quorvik.desktop";
  XdgAutostart autostart(entry.string(), "/opt/Quorvik 1/quorvik", {"--autostart"});
  EXPECT_EQ(autostart.enabled().value(), false);

  ASSERT_TRUE(autostart.enable().has_value());
  EXPECT_EQ(read_file(entry),
            "[Desktop Entry]\nType=Application\nName=Quorvik\nExec=\"/opt/Quorvik 1/quorvik\" --autostart\n"
            "Hidden=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(autostart.enabled().value(), true);
  ASSERT_TRUE(autostart.enable().has_value());  // Registering again rewrites it.
  // No file with the .tmp suffix may remain beside the entry after it has been rewritten.
  EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));

  ASSERT_TRUE(autostart.disable().has_value());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(autostart.enabled().value(), false);
  EXPECT_TRUE(autostart.disable().has_value());  // Nothing to remove is fine.
}

TEST(AutostartAdapterTest, EnabledReadsTheMainGroupOnly) {
  struct Case {
    const char* name;
    const char* content;
    bool enabled;
  };
  // An entry counts as enabled unless its main group says otherwise, so even an empty file does.
  // Either key can switch it off: Hidden=true or X-GNOME-Autostart-enabled=false. Spaces around
  // the value do not matter.
  const Case cases[] = {
      {"Plain", "[Desktop Entry]\nExec=q\n", true},
      {"HiddenTrue", "[Desktop Entry]\nHidden=true\n", false},
      {"HiddenSpaced", "[Desktop Entry]\nHidden = true \n", false},
      {"HiddenFalse", "[Desktop Entry]\nHidden=false\n", true},
      {"SwitchedOff", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"SwitchedOn", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
      {"OtherGroup", "[Desktop Entry]\nExec=q\n[Desktop Action x]\nHidden=true\n", true},
      {"CommentedOut", "[Desktop Entry]\n# Hidden=true\n", true},
      {"Empty", "", true},
  };
  TempDir dir;
  const fs::path entry = dir.path() / "quorvik.desktop";
  XdgAutostart autostart(entry.string(), "/q", {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // content is on disk before enabled() reads it. One XdgAutostart serves all cases, so it must
    // read the file anew each time.
    std::ofstream(entry) << c.content;
    auto enabled = autostart.enabled();
    ASSERT_TRUE(enabled.has_value());
    EXPECT_EQ(*enabled, c.enabled);
  }
}

TEST(AutostartAdapterTest, FailuresCarryATextAndLeaveNothingBehind) {
  TempDir dir;
  // A file where the autostart folder should be.
  std::ofstream(dir.path() / "autostart") << "in the way";
  XdgAutostart blocked((dir.path() / "autostart/quorvik.desktop").string(), "/q", {"--autostart"});
  // A path that leads through a regular file cannot hold an entry, so the answer is a plain false;
  // it is enable() that reports the obstacle.
  auto enabled = blocked.enabled();
  ASSERT_TRUE(enabled.has_value());
  EXPECT_FALSE(*enabled);
  auto enable = blocked.enable();
  ASSERT_FALSE(enable.has_value());
  EXPECT_NE(enable.error().find("cannot create the autostart folder"), std::string::npos) << enable.error();

  if (getuid() != 0) {  // Root ignores folder permissions.
    fs::create_directories(dir.path() / "locked");
    XdgAutostart locked((dir.path() / "locked/quorvik.desktop").string(), "/q", {});
    // With 0500 the folder can be read and entered, but no file can be created in it, so the
    // failure comes from writing the entry and not from creating the folder.
    chmod((dir.path() / "locked").c_str(), 0500);
    auto refused = locked.enable();
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("cannot write the autostart entry"), std::string::npos);
    chmod((dir.path() / "locked").c_str(), 0700);
  }

  // An entry that is a folder cannot be removed as a file.
  fs::create_directories(dir.path() / "folder.desktop/x");
  XdgAutostart folder((dir.path() / "folder.desktop").string(), "/q", {});
  auto disabled = folder.disable();
  ASSERT_FALSE(disabled.has_value());
  EXPECT_NE(disabled.error().find("cannot remove the autostart entry"), std::string::npos);
}

TEST(AutostartAdapterTest, CurrentUserEntryFollowsXdgConfigHome) {
  TempDir dir;
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(XdgAutostart::for_current_user({"--autostart"}).entry_path(),
            (dir.path() / "autostart/quorvik.desktop").string());
  // A relative XDG_CONFIG_HOME is passed over in favour of .config. The variable is looked up on
  // each call, since the second one already gives another path.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_TRUE(XdgAutostart::for_current_user({}).entry_path().ends_with("/.config/autostart/quorvik.desktop"));
}

}  // namespace
}  // namespace qv::linux_shell
