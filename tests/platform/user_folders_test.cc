/*
 * Checks how the per-user base folders are chosen: an absolute XDG variable first, then HOME, then
 * the home from the user database, with a fixed subfolder added to either home. Relative and empty
 * values are passed over, and if nothing is left the result is an error. A fake source supplies
 * the environment and the database entry, so the cases do not depend on the machine; the last test
 * uses the real one.
 */
#include "platform/linux/user_folders.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace qv::linux_shell {
namespace {

class FakeHomeSource final : public HomeSource {
 public:
  std::map<std::string, std::string> vars;
  std::optional<std::string> database_home;

  // An empty variable is returned as an empty string, not as unset, so that skipping it is left to
  // the code under test.
  std::optional<std::string> env(const char* name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> user_database_home() const override { return database_home; }
};

TEST(UserFolders, ChoosesTheRoamingFolder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::optional<std::string> database_home;
    const char* want;  // nullptr: unresolvable
  } cases[] = {
      {"XdgWins", {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/home/db", "/x/data"},
      {"RelativeXdgIgnored",
       {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
       {},
       "/home/u/.local/share"},
      {"EmptyXdgIgnored", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, {}, "/home/u/.local/share"},
      {"HomeBeforeUserDatabase", {{"HOME", "/home/u"}}, "/home/db", "/home/u/.local/share"},
      {"UserDatabaseWhenNoHome", {}, "/home/db", "/home/db/.local/share"},
      {"UserDatabaseWhenHomeEmpty", {{"HOME", ""}}, "/home/db", "/home/db/.local/share"},
      {"Nothing", {}, {}, nullptr},
      {"OnlyRelativeFolders", {{"XDG_DATA_HOME", "a"}, {"HOME", "b"}}, "c", nullptr},
  };
  // A fresh source for each case keeps variables from leaking into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHomeSource source;
    source.vars = c.vars;
    source.database_home = c.database_home;
    const auto roaming = roaming_data_folder(source);
    if (c.want == nullptr) {
      ASSERT_FALSE(roaming.has_value());
      // Only the ending is compared, so the message may carry a prefix.
      EXPECT_TRUE(roaming.error().ends_with("unknown path"));
    } else {
      ASSERT_TRUE(roaming.has_value()) << roaming.error();
      EXPECT_EQ(*roaming, c.want);
    }
  }
}

// The autostart entry and the web view's cache follow the same rules.
TEST(UserFolders, EveryBaseFolderFollowsTheSameRules) {
  FakeHomeSource source;
  // The cache variable is relative, so HOME decides and gives /home/u/.cache, while the absolute
  // config variable is taken as it is.
  source.vars = {{"XDG_CONFIG_HOME", "/x/config"}, {"XDG_CACHE_HOME", "cache"}, {"HOME", "/home/u"}};
  EXPECT_EQ(xdg_base_folder("XDG_CONFIG_HOME", ".config", source).value(), "/x/config");
  EXPECT_EQ(xdg_base_folder("XDG_CACHE_HOME", ".cache", source).value(), "/home/u/.cache");
  source.vars = {};
  EXPECT_EQ(xdg_base_folder("XDG_CACHE_HOME", ".cache", source).error(), "unknown path");
}

TEST(UserFolders, RealSourceFindsAHome) {
  // Whatever this machine's environment, some absolute roaming folder exists.
  const auto roaming = qv::roaming_data_folder();
  ASSERT_TRUE(roaming.has_value()) << roaming.error();
  // Only absoluteness is checked, as the actual path differs between machines.
  EXPECT_TRUE(roaming->is_absolute());
}

}  // namespace
}  // namespace qv::linux_shell
