// Names the calling thread, so debuggers, `ps -L` and crash reports show what it does.
//
//   set_current_thread_name("quorvik-clipboard");   // shows as "quorvik-clipboa" on Linux
#pragma once

#include <string_view>

namespace qv {

// Linux keeps at most 15 bytes of a thread name; longer names are cut there (on a
// UTF-8 character boundary). Callers pass the full name. Failures are ignored:
// a thread without a name works the same.
void set_current_thread_name(std::string_view name);

}  // namespace qv
