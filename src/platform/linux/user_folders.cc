#include "platform/linux/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace qv::linux_shell {

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return "/";
}

std::string xdg_user_folder(const char* variable, std::string_view under_home) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  std::string folder = home_folder();
  if (!folder.ends_with('/')) folder += '/';
  return folder.append(under_home);
}

}  // namespace qv::linux_shell
