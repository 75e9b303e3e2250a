// The in-memory clipboard keeps the contract of the real ones.
#include <memory>

#include "clipboard/clipboard_contract.h"
#include "fakes/fake_clipboard.h"

namespace qv::clipboard_contract {

struct FakePort {
  static std::shared_ptr<ClipboardPort> make() { return std::make_shared<FakeClipboard>(); }
  static const char* skip_reason() { return ""; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Fake, ClipboardContractTest, FakePort);

}  // namespace qv::clipboard_contract
