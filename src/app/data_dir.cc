/*
 * Appends the program's folder names to a given path; nothing here touches the disk, so neither
 * folder need exist.
 */
#include "app/data_dir.h"

namespace qv {

std::expected<std::filesystem::path, std::string> data_folder(
    const std::expected<std::filesystem::path, std::string>& roaming) {
  if (!roaming) return std::unexpected(roaming.error());
  return *roaming / kDataFolderName;
}

std::filesystem::path log_folder(const std::filesystem::path& data_folder) { return data_folder / kLogFolderName; }

}  // namespace qv
