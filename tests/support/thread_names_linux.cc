/*
 * Reads thread names from /proc, where each entry under /proc/self/task is one thread and its comm
 * file holds the name.
 */
#include "support/thread_names.h"

#include <filesystem>
#include <fstream>

namespace qv::testing_support {

std::vector<std::string> current_thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm{task.path() / "comm"};
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

// A 20-byte name is cut to its first 15 bytes.
std::string shown_thread_name(std::string_view full_name) { return std::string(full_name.substr(0, 15)); }

}  // namespace qv::testing_support
