// Sets the process's time zone (TZ) for one test and puts the old value back.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qv::testing_support {

// Takes a POSIX TZ text ("CET-1CEST,M3.5.0,M10.5.0/3"), which both the GNU and
// the Windows C runtime read; Windows ignores the rule after the names and
// applies the US dates, so the tests pick dates where both agree.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    set(tz);
  }
  ~ScopedTimeZone() { set(old_ ? old_->c_str() : nullptr); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  // nullptr: unset.
  static void set(const char* tz) {
#ifdef _WIN32
    _putenv_s("TZ", tz != nullptr ? tz : "");
    _tzset();
#else
    if (tz != nullptr) {
      setenv("TZ", tz, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }

  std::optional<std::string> old_;
};

}  // namespace qv::testing_support
