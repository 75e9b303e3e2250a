// Just enough of an ICCCM window manager for tests under a bare X server:
// maps windows that ask to be mapped, placing those that state no position of
// their own (no USPosition or PPosition) in the middle of the screen as common
// window managers do, and iconifies those that ask for it (WM_CHANGE_STATE),
// on a connection and thread of its own.
#pragma once

#include <memory>

namespace qv::testing_support {

class MiniWindowManager {
 public:
  MiniWindowManager();
  ~MiniWindowManager();
  MiniWindowManager(const MiniWindowManager&) = delete;
  MiniWindowManager& operator=(const MiniWindowManager&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qv::testing_support
