// The process-wide log: off until init_log_folder, then in the data folder
// that the environment names.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/data_dir.h"
#include "log/log.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(ProcessLog, OffUntilInitThenInTheDataFolder) {
  testing_support::TempFolder temp;
  setenv("XDG_DATA_HOME", temp.path().c_str(), 1);

  log_notice(AppNotice::credential_read_failed());
  EXPECT_TRUE(fs::is_empty(temp.path()));

  init_log_folder();
  const fs::path file = temp.path() / "Quorvik" / "logs" / "quorvik.log";
  EXPECT_FALSE(fs::exists(file));  // the folder only
  log_notice(AppNotice::credential_read_failed());
  write_log_line("direct");
  const std::string content = testing_support::read_file(file);
  EXPECT_TRUE(content.ends_with(" [keystore] cannot read the stored credential\r\ndirect\r\n"))
      << content;
}

}  // namespace
}  // namespace qv
