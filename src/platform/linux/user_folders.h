// The current user's base folders as the XDG rules give them.
#pragma once

#include <string>
#include <string_view>

namespace qv::linux_shell {

// $HOME when it is absolute, else the user database's home, else "/".
std::string home_folder();

// The variable's value when it is absolute (a relative one would move with the
// working folder), else `under_home` inside the home folder.
std::string xdg_user_folder(const char* variable, std::string_view under_home);

}  // namespace qv::linux_shell
