// The X11 hot key under Xvfb, pressed through XTEST with xdotool.
#include "platform/linux/hotkey_x11.h"

#include <gtest/gtest.h>

#include "platform/gtk_test_support.h"

// Xlib's macros (None, Bool, ...) clash with GoogleTest's names, so it comes last.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace qv::linux_shell {
namespace {

using testing_support::run_command;
using testing_support::spin_until;

const Shortcut kCtrlAltV{Shortcut::kControl | Shortcut::kAlt, 'V'};

class HotKeyAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // Key events go to whatever has the focus; give it to a window of ours
    // that is not the grab's, as a user's other program would have it.
    other_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_signal_connect(other_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer markers) {
                       if (event->keyval == GDK_KEY_F12) ++*static_cast<int*>(markers);
                       return FALSE;
                     }),
                     &markers_);
    gtk_widget_show(other_);
    gtk_window_present(GTK_WINDOW(other_));
    spin_until([&] { return gtk_widget_get_mapped(other_); });
  }
  void TearDown() override {
    if (other_ != nullptr) gtk_widget_destroy(other_);
  }

  std::vector<HotKeyState> states_;
  HotKeyHandler record() {
    return [this](const Shortcut& shortcut, HotKeyState state) {
      EXPECT_EQ(shortcut, kCtrlAltV);
      states_.push_back(state);
    };
  }

  GtkWidget* other_ = nullptr;
  int markers_ = 0;  // F12 presses the focused window saw
};

TEST_F(HotKeyAdapterTest, PressAndReleaseReachTheHandlerOnce) {
  X11HotKeys keys;
  ASSERT_TRUE(keys.register_shortcut(kCtrlAltV, record()).has_value());
  using S = HotKeyState;
  struct Case {
    const char* name;
    const char* keys;
    std::vector<HotKeyState> want;
  };
  const Case cases[] = {
      {"Tap", "xdotool key ctrl+alt+v", {S::kPressed, S::kReleased}},
      {"CapsLockOn", "xdotool key Caps_Lock key ctrl+alt+v key Caps_Lock", {S::kPressed, S::kReleased}},
      {"NumLockOn", "xdotool key Num_Lock key ctrl+alt+v key Num_Lock", {S::kPressed, S::kReleased}},
      // Held past the auto-repeat delay: still one press.
      {"Held", "xdotool keydown ctrl+alt+v sleep 1.2 keyup v keyup alt keyup ctrl", {S::kPressed, S::kReleased}},
      {"OtherCombination", "xdotool key ctrl+shift+v key alt+v key ctrl+v", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    states_.clear();
    // F12 after the keys: once the focused window has it, the grab's events before it were handled.
    const int markers = markers_;
    ASSERT_EQ(run_command(std::string(c.keys) + " key F12"), 0);
    ASSERT_TRUE(spin_until([&] { return markers_ > markers; }));
    EXPECT_EQ(states_, c.want);
  }
}

TEST_F(HotKeyAdapterTest, CombinationHeldByAnotherClientIsRefused) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode v = XKeysymToKeycode(other, XK_v);
  XGrabKey(other, v, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  X11HotKeys keys;
  auto refused = keys.register_shortcut(kCtrlAltV, record());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Ctrl+Alt+V is grabbed by another X client");

  // None of the lock variants stays grabbed by us: once the other client lets
  // go, another registration succeeds.
  XCloseDisplay(other);
  X11HotKeys again;
  EXPECT_TRUE(again.register_shortcut(kCtrlAltV, record()).has_value());
}

}  // namespace
}  // namespace qv::linux_shell
