/*
 * Backs both clock interfaces with the standard library's clocks, each through one stateless
 * object built on first use.
 */
#include "base/clock.h"

namespace qv {
namespace {

class RealSystemClock final : public SystemClock {
 public:
  SysTime now() const override {
    // The library chooses system_clock's tick; the cast gives SysTime's nanoseconds whatever it
    // is.
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  }
};

class RealSteadyClock final : public SteadyClock {
 public:
  SteadyTime now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const SystemClock& SystemClock::real() {
  static const RealSystemClock clock;
  return clock;
}

const SteadyClock& SteadyClock::real() {
  static const RealSteadyClock clock;
  return clock;
}

}  // namespace qv
