// Global hot keys on X11: a passive key grab on the root window, through the
// toolkit's own display connection so events arrive on the main thread.
#pragma once

#include <memory>
#include <vector>

#include "shell/hot_key_port.h"

namespace qv::linux_shell {

class X11HotKeys final : public HotKeyPort {
 public:
  X11HotKeys();
  ~X11HotKeys() override;
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;

  // HotKeyPort overrides:
  [[nodiscard]] ShellResult<void> register_shortcut(const Shortcut& shortcut, HotKeyHandler handler) override;

  struct Binding;

 private:
  std::vector<std::unique_ptr<Binding>> bindings_;
  bool filter_installed_ = false;
};

}  // namespace qv::linux_shell
