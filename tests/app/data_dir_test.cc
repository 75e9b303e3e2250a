/*
 * Checks that the data folder is "Quorvik" inside the given base, that logs go below it, and that
 * an error for the base is passed on unchanged.
 */
#include "app/data_dir.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(DataDir, DataAndLogFoldersSitInTheRoamingFolder) {
  const auto data = data_folder(std::filesystem::path("/x/data"));
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(*data, "/x/data/Quorvik");
  EXPECT_EQ(log_folder(*data), "/x/data/Quorvik/logs");

  const auto unknown = data_folder(std::unexpected(std::string("unknown path")));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown path");
}

}  // namespace
}  // namespace qv
