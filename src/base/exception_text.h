// File: base/exception_text.h
//
// The text of the exception being handled, for a log line on a thread that
// must not end over it (the clipboard watcher, the expiry sweeper).
//
// Example:
//   try { handle_update(); } catch (...) { log(AppNotice::watcher(current_exception_text())); }
#pragma once

#include <string>

namespace qv {

// "unexpected failure: <what()>" for a standard exception, "unexpected
// failure" for anything else. Call only inside a catch block.
std::string current_exception_text();

}  // namespace qv
