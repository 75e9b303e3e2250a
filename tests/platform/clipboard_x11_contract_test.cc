// The X11 clipboard keeps the clipboard contract on a real X server.
#include <cstdlib>
#include <memory>

#include "clipboard/clipboard_contract.h"
#include "platform/linux/clipboard_x11.h"

namespace qv::clipboard_contract {

struct X11Port {
  static std::shared_ptr<ClipboardPort> make() {
    if (std::getenv("DISPLAY") == nullptr) return nullptr;
    return linux_shell::make_x11_clipboard();
  }
  static const char* skip_reason() { return "needs an X display (scripts/with-session.sh)"; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(X11, ClipboardContractTest, X11Port);

}  // namespace qv::clipboard_contract
