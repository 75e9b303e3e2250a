// File: base/clock.h
//
// The program's two clocks, injectable so tests set the time instead of
// sleeping: the system clock for instants that are stored or shown, the steady
// clock for the short windows measured between two events.
//
// Example:
//   const SystemClock& clock = SystemClock::real();
//   std::string stored = format_utc_time_text(clock.now());
#pragma once

#include <chrono>

namespace qv {

using SysTime = std::chrono::sys_time<std::chrono::nanoseconds>;
using SteadyTime = std::chrono::steady_clock::time_point;

// Wall-clock time, so tests can set it.
class SystemClock {
 public:
  virtual ~SystemClock() = default;
  virtual SysTime now() const = 0;

  // The real clock, shared by everything that does not inject its own.
  static const SystemClock& real();
};

// A monotonic clock, so tests can set it.
class SteadyClock {
 public:
  virtual ~SteadyClock() = default;
  virtual SteadyTime now() const = 0;

  static const SteadyClock& real();
};

}  // namespace qv
