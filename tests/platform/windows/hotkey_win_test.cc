/*
 * Registers shortcuts with Windows and checks the callbacks and the refusal messages. Posted
 * messages go to the thread that created the window, so the loop has to run on the thread that
 * made the Win32HotKeys object.
 */
#include "platform/windows/hotkey_win.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/event_loop_win.h"

namespace qv::win_shell {
namespace {

constexpr Shortcut kCtrlAltV{Shortcut::kControl | Shortcut::kAlt, 'V'};

// The test posts a single WM_HOTKEY, which tells only of a press, so the release has to come from
// Win32HotKeys itself. The handler quits on that release; without it run() would not return.
TEST(Win32HotKeysTest, APressArrivesAsPressedThenReleased) {
  auto loop = Win32EventLoop::create();
  auto hot_keys = Win32HotKeys::create();
  ASSERT_TRUE(loop && hot_keys);
  std::vector<HotKeyState> states;
  auto registered = (*hot_keys)->register_shortcut(kCtrlAltV, [&](const Shortcut& shortcut, HotKeyState state) {
    EXPECT_EQ(shortcut, kCtrlAltV);
    states.push_back(state);
    if (state == HotKeyState::kReleased) (*loop)->quit(0);
  });
  ASSERT_TRUE(registered) << registered.error().message;

  // What Windows posts for the first registration when the keys go down.
  ASSERT_TRUE(PostMessageW((*hot_keys)->window(), WM_HOTKEY, 1, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'V')));
  EXPECT_EQ((*loop)->run(), 0);
  EXPECT_EQ(states, (std::vector<HotKeyState>{HotKeyState::kPressed, HotKeyState::kReleased}));
}

TEST(Win32HotKeysTest, ACombinationHeldElsewhereIsRefusedWithTheSystemsReason) {
  auto first = Win32HotKeys::create();
  auto second = Win32HotKeys::create();
  ASSERT_TRUE(first && second);
  ASSERT_TRUE((*first)->register_shortcut(kCtrlAltV, [](const Shortcut&, HotKeyState) {}));

  auto refused = (*second)->register_shortcut(kCtrlAltV, [](const Shortcut&, HotKeyState) {});
  ASSERT_FALSE(refused);
  // Only the start and the end are compared, as the system's text between them can vary with the
  // language. Error 1409 is ERROR_HOTKEY_ALREADY_REGISTERED.
  EXPECT_TRUE(refused.error().message.starts_with("RegisterHotKey refused Ctrl+Alt+V: ")) << refused.error().message;
  EXPECT_TRUE(refused.error().message.ends_with("(os error 1409)")) << refused.error().message;

  // Once the holder is gone the combination is free again.
  first->reset();
  EXPECT_TRUE((*second)->register_shortcut(kCtrlAltV, [](const Shortcut&, HotKeyState) {}));
}

TEST(Win32HotKeysTest, AKeyWithoutAVirtualKeyIsRefused) {
  auto hot_keys = Win32HotKeys::create();
  ASSERT_TRUE(hot_keys);
  auto refused = (*hot_keys)->register_shortcut(Shortcut{Shortcut::kControl, '+'}, [](const Shortcut&, HotKeyState) {});
  ASSERT_FALSE(refused);
  // In "Ctrl++" the first plus joins modifier and key, the second is the key.
  EXPECT_EQ(refused.error().message, "Ctrl++ has no key Windows can register");
}

}  // namespace
}  // namespace qv::win_shell
