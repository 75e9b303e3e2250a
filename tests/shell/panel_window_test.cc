#include "shell/panel_window.h"

#include <gtest/gtest.h>

#include "fakes/fake_shell.h"
#include "shell/hot_key.h"
#include "shell/shell_app.h"
#include "shell/tray.h"

namespace qv {
namespace {

using fakes::FakeWindow;

struct RecordingNotices final : ShellNotices {
  std::vector<std::string> lines;
  void window_failed(const WindowError& error) override { lines.push_back("window: " + error.message()); }
  void shortcut_not_registered(std::string_view shortcut, std::string_view error) override {
    lines.push_back(std::string("hotkey: ") + std::string(shortcut) + " / " + std::string(error));
  }
};

// The panel plus everything the handlers reach, with the 16 x 16 icon present.
struct Fixture {
  fakes::FakeWindowHost windows;
  FakeWindow& panel = windows.add("main");
  fakes::FakeEventLoop loop;
  fakes::FakeTray tray;
  fakes::FakeHotKeys hot_keys;
  RecordingNotices notices;
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(16 * 16 * 4, 0x7c);
  RgbaImage icon{16, 16, pixels};
  ShellApp app{windows, loop, tray, hot_keys, notices, &icon};
};

enum class State { kHidden, kMinimized, kShown };

void put(FakeWindow& w, State s) {
  w.visible = s != State::kHidden;
  w.minimized = s == State::kMinimized;
  w.focused = s == State::kShown;
}

State state_of(const FakeWindow& w) {
  if (!w.visible) return State::kHidden;
  return w.minimized ? State::kMinimized : State::kShown;
}

struct TransitionCase {
  const char* name;
  State from;
  WindowResult (*op)(WindowHost&);
  State to;
  bool focused;
};

class PanelTransitionTest : public testing::TestWithParam<TransitionCase> {};

TEST_P(PanelTransitionTest, MovesBetweenHiddenMinimisedAndShown) {
  const auto& c = GetParam();
  Fixture f;
  put(f.panel, c.from);
  f.panel.focused = false;
  ASSERT_TRUE(c.op(f.windows).has_value());
  EXPECT_EQ(state_of(f.panel), c.to);
  EXPECT_EQ(f.panel.focused, c.focused);
}

INSTANTIATE_TEST_SUITE_P(
    All, PanelTransitionTest,
    testing::Values(TransitionCase{"ShowHidden", State::kHidden, show_panel_window, State::kShown, true},
                    TransitionCase{"ShowMinimised", State::kMinimized, show_panel_window, State::kShown, true},
                    TransitionCase{"ShowShown", State::kShown, show_panel_window, State::kShown, true},
                    TransitionCase{"HideHidden", State::kHidden, hide_panel_window, State::kHidden, false},
                    TransitionCase{"HideMinimised", State::kMinimized, hide_panel_window, State::kHidden, false},
                    TransitionCase{"HideShown", State::kShown, hide_panel_window, State::kHidden, false},
                    // A shown panel hides even when it is behind others and unfocused.
                    TransitionCase{"ToggleShownUnfocused", State::kShown, toggle_panel_window, State::kHidden, false},
                    TransitionCase{"ToggleHidden", State::kHidden, toggle_panel_window, State::kShown, true},
                    TransitionCase{"ToggleMinimised", State::kMinimized, toggle_panel_window, State::kShown, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct StepFailureCase {
  const char* name;
  State from;
  const char* failing;
  WindowResult (*op)(WindowHost&);
  std::vector<std::string> calls;  // Up to and including the failing one.
};

class PanelStepFailureTest : public testing::TestWithParam<StepFailureCase> {};

TEST_P(PanelStepFailureTest, StopsAtTheFailingStepWithTheShellText) {
  const auto& c = GetParam();
  Fixture f;
  put(f.panel, c.from);
  f.panel.fail_on = c.failing;
  auto result = c.op(f.windows);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), WindowError::Kind::kShell);
  EXPECT_EQ(result.error().message(), std::string(c.failing) + " failed");
  EXPECT_EQ(f.panel.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    All, PanelStepFailureTest,
    testing::Values(
        StepFailureCase{"MinimisedQuery", State::kHidden, "is_minimized", show_panel_window, {"is_minimized"}},
        // A failed un-minimise means the window is not shown.
        StepFailureCase{"Unminimise", State::kMinimized, "unminimize", show_panel_window,
                        {"is_minimized", "unminimize"}},
        StepFailureCase{"Show", State::kHidden, "show", show_panel_window, {"is_minimized", "show"}},
        StepFailureCase{"Focus", State::kHidden, "set_focus", show_panel_window, {"is_minimized", "show", "set_focus"}},
        StepFailureCase{"Hide", State::kShown, "hide", hide_panel_window, {"hide"}},
        StepFailureCase{"ToggleVisibleQuery", State::kShown, "is_visible", toggle_panel_window, {"is_visible"}},
        StepFailureCase{"ToggleHide", State::kShown, "hide", toggle_panel_window,
                        {"is_visible", "is_minimized", "hide"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PanelWindowTest, EveryOperationNeedsTheMainWindow) {
  fakes::FakeWindowHost windows;
  windows.add("other");
  for (auto op : {show_panel_window, hide_panel_window, toggle_panel_window}) {
    auto result = op(windows);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), WindowError::Kind::kWindowNotFound);
    EXPECT_EQ(result.error().message(), "finestra `main` non trovata");
  }
}

TEST(PanelWindowTest, CloseRequestOfThePanelBecomesAHide) {
  Fixture f;
  put(f.panel, State::kShown);
  WindowEvent close(WindowEvent::Kind::kCloseRequested);
  handle_window_event(f.windows, f.notices, f.panel, close);
  EXPECT_TRUE(close.close_prevented());
  EXPECT_EQ(state_of(f.panel), State::kHidden);

  // The close stays prevented when the hide fails; the failure is reported.
  put(f.panel, State::kShown);
  f.panel.fail_on = "hide";
  WindowEvent again(WindowEvent::Kind::kCloseRequested);
  handle_window_event(f.windows, f.notices, f.panel, again);
  EXPECT_TRUE(again.close_prevented());
  EXPECT_EQ(f.notices.lines, std::vector<std::string>{"window: hide failed"});
}

TEST(PanelWindowTest, OtherWindowsAndOtherEventsAreIgnored) {
  Fixture f;
  FakeWindow& other = f.windows.add("other");
  put(f.panel, State::kShown);
  put(other, State::kShown);
  WindowEvent close(WindowEvent::Kind::kCloseRequested);
  handle_window_event(f.windows, f.notices, other, close);
  EXPECT_FALSE(close.close_prevented());
  WindowEvent focus(WindowEvent::Kind::kFocused);
  handle_window_event(f.windows, f.notices, f.panel, focus);
  EXPECT_FALSE(focus.close_prevented());
  EXPECT_EQ(state_of(f.panel), State::kShown);
  EXPECT_TRUE(f.panel.calls.empty());
}

TEST(PanelWindowTest, SecondStartShowsWhateverItsArguments) {
  Fixture f;
  put(f.panel, State::kMinimized);
  std::vector<std::string> args{"/usr/bin/quorvik", "--autostart"};
  handle_second_start(f.windows, f.notices, args, "/tmp");
  EXPECT_EQ(state_of(f.panel), State::kShown);
  EXPECT_TRUE(f.panel.focused);

  fakes::FakeWindowHost empty;
  handle_second_start(empty, f.notices, args, "/tmp");
  EXPECT_EQ(f.notices.lines, std::vector<std::string>{"window: finestra `main` non trovata"});
}

TEST(HotKeyTest, RegistersCtrlAltVAndTogglesOnPressOnly) {
  Fixture f;
  register_hot_key(f.app);
  ASSERT_TRUE(f.hot_keys.shortcut.has_value());
  EXPECT_EQ(f.hot_keys.shortcut->text(), "Ctrl+Alt+V");

  f.hot_keys.handler(*f.hot_keys.shortcut, HotKeyState::kPressed);
  EXPECT_EQ(state_of(f.panel), State::kShown);
  f.hot_keys.handler(*f.hot_keys.shortcut, HotKeyState::kReleased);
  EXPECT_EQ(state_of(f.panel), State::kShown);
  f.hot_keys.handler(*f.hot_keys.shortcut, HotKeyState::kPressed);
  EXPECT_EQ(state_of(f.panel), State::kHidden);
  EXPECT_TRUE(f.notices.lines.empty());
}

TEST(HotKeyTest, RefusalIsReportedOnceWithTheServiceText) {
  Fixture f;
  f.hot_keys.refuse_with = "Ctrl+Alt+V is grabbed by another client";
  register_hot_key(f.app);
  EXPECT_EQ(f.notices.lines,
            std::vector<std::string>{"hotkey: Ctrl+Alt+V / Ctrl+Alt+V is grabbed by another client"});
}

TEST(HotKeyTest, FailedToggleIsReported) {
  Fixture f;
  register_hot_key(f.app);
  f.panel.fail_on = "show";
  f.hot_keys.handler(*f.hot_keys.shortcut, HotKeyState::kPressed);
  EXPECT_EQ(f.notices.lines, std::vector<std::string>{"window: show failed"});
}

TEST(TrayTest, BuildsTheIconWithItsFixedMenu) {
  Fixture f;
  ASSERT_TRUE(create_tray(f.app).has_value());
  ASSERT_TRUE(f.tray.spec.has_value());
  const TraySpec& spec = *f.tray.spec;
  EXPECT_EQ(spec.id, "main");
  EXPECT_EQ(spec.tooltip, "Quorvik");
  EXPECT_FALSE(spec.menu_on_left_click);
  EXPECT_EQ(spec.icon.width, 16u);
  EXPECT_EQ(spec.icon.pixels.size(), 1024u);
  ASSERT_EQ(spec.menu.size(), 2u);
  EXPECT_EQ(spec.menu[0].id, "show");
  EXPECT_EQ(spec.menu[0].label, "Mostra Quorvik");
  EXPECT_EQ(spec.menu[1].id, "quit");
  EXPECT_EQ(spec.menu[1].label, "Esci");
  EXPECT_TRUE(spec.menu[0].enabled && spec.menu[1].enabled);
}

TEST(TrayTest, FailuresCarryTheirTexts) {
  Fixture f;
  f.app.default_icon = nullptr;
  auto missing = create_tray(f.app);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), TrayError::Kind::kMissingIcon);
  EXPECT_EQ(missing.error().message(), "nessuna icona di default da usare nella tray");
  EXPECT_FALSE(f.tray.spec.has_value());

  Fixture g;
  g.tray.fail_with = "no status notifier host";
  auto shell = create_tray(g.app);
  ASSERT_FALSE(shell.has_value());
  EXPECT_EQ(shell.error().kind(), TrayError::Kind::kShell);
  EXPECT_EQ(shell.error().message(), "no status notifier host");
}

struct IconEventCase {
  const char* name;
  TrayIconEvent event;
  bool toggles;
};

class TrayIconEventTest : public testing::TestWithParam<IconEventCase> {};

TEST_P(TrayIconEventTest, OnlyALeftReleaseToggles) {
  Fixture f;
  ASSERT_TRUE(create_tray(f.app).has_value());
  f.tray.spec->on_icon(GetParam().event);
  EXPECT_EQ(state_of(f.panel), GetParam().toggles ? State::kShown : State::kHidden);
}

using E = TrayIconEvent;
INSTANTIATE_TEST_SUITE_P(
    All, TrayIconEventTest,
    testing::Values(IconEventCase{"LeftUp", {E::Kind::kClick, E::Button::kLeft, E::ButtonState::kUp}, true},
                    IconEventCase{"LeftDown", {E::Kind::kClick, E::Button::kLeft, E::ButtonState::kDown}, false},
                    IconEventCase{"RightUp", {E::Kind::kClick, E::Button::kRight, E::ButtonState::kUp}, false},
                    IconEventCase{"MiddleUp", {E::Kind::kClick, E::Button::kMiddle, E::ButtonState::kUp}, false},
                    IconEventCase{"DoubleClick", {E::Kind::kDoubleClick, E::Button::kLeft, E::ButtonState::kUp},
                                  false},
                    IconEventCase{"Enter", {E::Kind::kEnter, E::Button::kNone, E::ButtonState::kUp}, false},
                    IconEventCase{"Move", {E::Kind::kMove, E::Button::kNone, E::ButtonState::kUp}, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TrayTest, MenuShowsOrQuitsWithZero) {
  Fixture f;
  ASSERT_TRUE(create_tray(f.app).has_value());
  f.tray.spec->on_menu({"other"});
  EXPECT_EQ(state_of(f.panel), State::kHidden);
  EXPECT_FALSE(f.loop.exit_code().has_value());

  put(f.panel, State::kShown);
  f.tray.spec->on_menu({"show"});  // Already shown: stays shown, gets the focus.
  EXPECT_EQ(state_of(f.panel), State::kShown);
  EXPECT_TRUE(f.panel.focused);

  f.tray.spec->on_menu({"quit"});
  EXPECT_EQ(f.loop.exit_code(), 0);

  f.panel.fail_on = "set_focus";
  f.tray.spec->on_menu({"show"});
  EXPECT_EQ(f.notices.lines, std::vector<std::string>{"window: set_focus failed"});
}

}  // namespace
}  // namespace qv
