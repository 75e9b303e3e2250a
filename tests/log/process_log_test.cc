// The process-wide log: off until its folder is set, then in that folder.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "log/log.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(ProcessLog, OffUntilItsFolderIsSetThenInThatFolder) {
  testing_support::TempFolder temp;

  log_notice(AppNotice::credential_read_failed());
  EXPECT_TRUE(fs::is_empty(temp.path()));

  process_log().init_folder(temp.path() / "Quorvik" / "logs");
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
