// One running instance per user on Linux: whoever holds an flock on the lock
// file is the running instance and listens on a Unix socket beside it; a later
// start connects, sends its folder and arguments, waits for the ack, and ends.
//
// Names, rooted in the identifier: "<id>-sim.lock" plays the part of the
// guard's mutex, "<id>-sic.sock" that of the receiving window.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "shell/single_instance_port.h"

namespace qv::linux_shell {

struct InstancePaths {
  std::string dir;
  std::string lock;
  std::string socket;
};

// $XDG_RUNTIME_DIR when it is a private folder of this user, otherwise
// /tmp/quorvik-<uid>, made 0700 and checked to belong to this user.
[[nodiscard]] ShellResult<InstancePaths> instance_paths(std::string_view identifier);

class UnixSingleInstance final : public SingleInstancePort {
 public:
  explicit UnixSingleInstance(std::string identifier);
  ~UnixSingleInstance() override;
  UnixSingleInstance(const UnixSingleInstance&) = delete;
  UnixSingleInstance& operator=(const UnixSingleInstance&) = delete;

  // SingleInstancePort overrides. As the primary, requests are served by the
  // GLib default main context.
  [[nodiscard]] ShellResult<Role> claim(const SecondStart& self, SecondStartHandler handler) override;

  struct Listener;

 private:
  std::string identifier_;
  UniqueFd lock_fd_;  // released after the listener: the lock outlives the socket it guards
  std::unique_ptr<Listener> listener_;
};

}  // namespace qv::linux_shell
