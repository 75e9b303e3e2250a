// The names of this process's threads as the system shows them, for tests that
// check a thread was named (and is gone after a stop).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::testing_support {

std::vector<std::string> current_thread_names();

// How the system shows a thread given this full name (Linux keeps 15 bytes).
std::string shown_thread_name(std::string_view full_name);

}  // namespace qv::testing_support
