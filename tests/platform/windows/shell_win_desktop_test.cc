// The panel window and the tray need a desktop: these run under Wine with an
// X server of their own (see CMakeLists.txt), the portable rules driving the
// Win32 adapters as the program does.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "platform/windows/event_loop_win.h"
#include "platform/windows/hotkey_win.h"
#include "platform/windows/panel_window_win.h"
#include "platform/windows/tray_win.h"
#include "platform/windows/win_test_support.h"
#include "shell/panel_window.h"
#include "shell/tray.h"

namespace qv::win_shell {
namespace {

using testing::pump_until;

WindowDefinition panel_definition(const RgbaImage& icon) {
  return WindowDefinition{"main", "Quorvik", 800, 600, Rgba{10, 10, 10, 255}, "/index.html", icon};
}

class OneWindow final : public WindowHost {
 public:
  explicit OneWindow(WindowPort* window) : window_(window) {}
  WindowPort* find_window(std::string_view label) override { return label == window_->label() ? window_ : nullptr; }

 private:
  WindowPort* window_;
};

class RecordedNotices final : public ShellNotices {
 public:
  void window_failed(const WindowError& error) override { lines.push_back(error.message()); }
  void shortcut_not_registered(std::string_view shortcut, std::string_view error) override {
    lines.push_back(std::string(shortcut) + ": " + std::string(error));
  }
  std::vector<std::string> lines;
};

class Win32DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pixels_.fill(0xff);
    icon_ = RgbaImage{16, 16, pixels_};
    auto loop = Win32EventLoop::create();
    ASSERT_TRUE(loop) << loop.error().message;
    loop_ = std::move(*loop);
    auto panel = Win32PanelWindow::create(panel_definition(icon_), [this](WindowPort& window, WindowEvent& event) {
      if (event.kind() != WindowEvent::Kind::kCloseRequested) return;
      ++close_requests_;
      if (keep_on_close_) handle_window_event(host_, notices_, window, event);
    });
    ASSERT_TRUE(panel) << panel.error().message;
    panel_ = std::move(*panel);
    auto tray = Win32Tray::create();
    ASSERT_TRUE(tray) << tray.error().message;
    tray_ = std::move(*tray);
    auto hot_keys = Win32HotKeys::create();
    ASSERT_TRUE(hot_keys) << hot_keys.error().message;
    hot_keys_ = std::move(*hot_keys);
  }

  bool visible() { return panel_->is_visible().value_or(false); }

  // A change of the tray icon's tooltip: the notification area accepts it only
  // while it knows the icon.
  NOTIFYICONDATAW tip_change() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray_->window();
    data.uID = Win32Tray::kIconId;
    data.uFlags = NIF_TIP;
    return data;
  }

  std::array<std::uint8_t, 16 * 16 * 4> pixels_{};
  RgbaImage icon_;
  std::unique_ptr<Win32EventLoop> loop_;
  std::unique_ptr<Win32PanelWindow> panel_;
  std::unique_ptr<Win32Tray> tray_;
  std::unique_ptr<Win32HotKeys> hot_keys_;
  OneWindow host_{nullptr};
  RecordedNotices notices_;
  int close_requests_ = 0;
  bool keep_on_close_ = true;
};

TEST_F(Win32DesktopTest, ThePanelIsCreatedHiddenWithItsTitleAndInnerSize) {
  const HWND window = panel_->handle();
  EXPECT_FALSE(IsWindowVisible(window));
  wchar_t title[64];
  GetWindowTextW(window, title, 64);
  EXPECT_EQ(std::wstring(title), L"Quorvik");
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 800);
  EXPECT_EQ(client.bottom - client.top, 600);
  auto page = panel_->load_page();
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message, "the panel page is not loaded: this build has no web view");
}

TEST_F(Win32DesktopTest, ThePanelRulesShowHideAndRestoreTheWindow) {
  host_ = OneWindow(panel_.get());
  ASSERT_TRUE(toggle_panel_window(host_));
  EXPECT_TRUE(visible());
  EXPECT_TRUE(IsWindowVisible(panel_->handle()));
  ASSERT_TRUE(toggle_panel_window(host_));
  EXPECT_FALSE(visible());

  ASSERT_TRUE(show_panel_window(host_));
  ShowWindow(panel_->handle(), SW_MINIMIZE);
  ASSERT_EQ(panel_->is_minimized(), true);
  ASSERT_TRUE(toggle_panel_window(host_));  // Minimised: restored, not hidden.
  EXPECT_EQ(panel_->is_minimized(), false);
  EXPECT_TRUE(visible());
  ASSERT_TRUE(hide_panel_window(host_));
  EXPECT_FALSE(visible());
}

TEST_F(Win32DesktopTest, ClosingThePanelHidesItUnlessTheCloseIsLetThrough) {
  host_ = OneWindow(panel_.get());
  ASSERT_TRUE(show_panel_window(host_));
  SendMessageW(panel_->handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(close_requests_, 1);
  EXPECT_TRUE(IsWindow(panel_->handle()));
  EXPECT_FALSE(visible());
  EXPECT_TRUE(notices_.lines.empty());

  keep_on_close_ = false;
  const HWND window = panel_->handle();
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  auto gone = panel_->show();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "the window main has been destroyed");
}

TEST_F(Win32DesktopTest, TheTrayIconCarriesTheMenuAndDrivesThePanelAndTheLoop) {
  host_ = OneWindow(panel_.get());
  ShellApp app{host_, *loop_, *tray_, *hot_keys_, notices_, &icon_};
  auto created = create_tray(app);
  ASSERT_TRUE(created) << created.error().message();

  // The notification area knows the icon: changing it is accepted.
  NOTIFYICONDATAW data = tip_change();
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));

  const HMENU menu = tray_->menu();
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  std::vector<std::string> labels;
  for (int i = 0; i < 2; ++i) {
    wchar_t label[64];
    GetMenuStringW(menu, i, label, 64, MF_BYPOSITION);
    labels.push_back(to_utf8(label));
    EXPECT_EQ(GetMenuState(menu, i, MF_BYPOSITION) & MF_GRAYED, 0u);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Mostra Quorvik", "Esci"}));

  // A left click's press does nothing, its release toggles; a right click leaves the panel.
  const HWND window = tray_->window();
  for (UINT event : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MOUSEMOVE}) {
    SendMessageW(window, Win32Tray::kCallbackMessage, 0, MAKELPARAM(event, Win32Tray::kIconId));
  }
  EXPECT_TRUE(visible());
  SendMessageW(window, Win32Tray::kCallbackMessage, 0, MAKELPARAM(WM_LBUTTONUP, Win32Tray::kIconId));
  EXPECT_FALSE(visible());

  // A restarted Explorer gets the icon again.
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));

  // The menu's commands: "Mostra Quorvik" shows, "Esci" ends the loop with 0.
  PostMessageW(window, WM_COMMAND, GetMenuItemID(menu, 0), 0);
  PostMessageW(window, WM_COMMAND, GetMenuItemID(menu, 1), 0);
  EXPECT_EQ(loop_->run(), 0);
  EXPECT_TRUE(visible());
  EXPECT_TRUE(notices_.lines.empty());

  tray_.reset();
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));  // Removed with the tray.
}

TEST_F(Win32DesktopTest, EnterOnTheIconChosenFromTheKeyboardTogglesThePanelOnce) {
  host_ = OneWindow(panel_.get());
  ShellApp app{host_, *loop_, *tray_, *hot_keys_, notices_, &icon_};
  ASSERT_TRUE(create_tray(app));
  const HWND window = tray_->window();
  // Enter brings two NIN_KEYSELECTs at once: one toggle.
  for (int i = 0; i < 2; ++i) SendMessageW(window, Win32Tray::kCallbackMessage, 0, MAKELPARAM(NIN_KEYSELECT, Win32Tray::kIconId));
  EXPECT_TRUE(visible());
}

TEST(KeySelectFilterTest, OnePressPerDoubleClickTime) {
  KeySelectFilter filter;
  struct Step {
    DWORD time;
    bool taken;
  };
  // 500 ms double-click time; the times wrap around at 2^32.
  for (const Step step : {Step{1000, true}, Step{1000, false}, Step{1400, false}, Step{1950, true}, Step{2449, false},
                          Step{0xFFFFFF00u, true}, Step{0x00000050u, false}, Step{0x00000400u, true}}) {
    EXPECT_EQ(filter.take(step.time, 500), step.taken) << step.time;
  }
}

// What the notification area answers to each NIM_ADD, in turn: a refusal, as
// before the taskbar is up at sign-in, or a failure reported although it took
// the icon, as when Shell_NotifyIconW stops waiting for a busy Explorer. Once
// the answers run out it answers as itself. Every call is recorded.
enum class AddAnswer { kRefused, kTakenButFailed };
std::vector<AddAnswer> g_add_answers;
struct NotifyCall {
  DWORD message;
  UINT version;
};
std::vector<NotifyCall> g_notify_calls;
BOOL WINAPI scripted_notify(DWORD message, PNOTIFYICONDATAW data) {
  g_notify_calls.push_back({message, data->uVersion});
  if (message == NIM_ADD && !g_add_answers.empty()) {
    const AddAnswer answer = g_add_answers.front();
    g_add_answers.erase(g_add_answers.begin());
    if (answer == AddAnswer::kTakenButFailed) Shell_NotifyIconW(NIM_ADD, data);
    return FALSE;
  }
  return Shell_NotifyIconW(message, data);
}

std::size_t calls_of(DWORD message) {
  return static_cast<std::size_t>(std::ranges::count(g_notify_calls, message, &NotifyCall::message));
}

TEST_F(Win32DesktopTest, ATrayIconRefusedAtStartComesWhenTheTaskbarTakesIt) {
  auto tray = Win32Tray::create(scripted_notify);
  ASSERT_TRUE(tray) << tray.error().message;
  tray_ = std::move(*tray);
  g_add_answers = {AddAnswer::kRefused, AddAnswer::kRefused};
  host_ = OneWindow(panel_.get());
  ShellApp app{host_, *loop_, *tray_, *hot_keys_, notices_, &icon_};
  auto created = create_tray(app);
  ASSERT_TRUE(created) << created.error().message();  // The program runs on.

  NOTIFYICONDATAW data = tip_change();
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
  // The retry timer offers it again until it is taken.
  ASSERT_TRUE(pump_until([&] { return g_add_answers.empty() && Shell_NotifyIconW(NIM_MODIFY, &data); },
                         std::chrono::milliseconds(30000)));
  EXPECT_TRUE(notices_.lines.empty());

  // A restarted Explorer that first refuses it, then broadcasts again.
  g_add_answers = {AddAnswer::kRefused};
  Shell_NotifyIconW(NIM_DELETE, &data);
  SendMessageW(tray_->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  SendMessageW(tray_->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
}

// An add reported as failed although the icon was taken: the icon is kept as
// it is, not added again for ever, and is switched to version 4 once.
TEST_F(Win32DesktopTest, ATrayIconTakenDespiteAFailedAddIsSwitchedToVersion4) {
  struct Case {
    const char* name;
    std::vector<AddAnswer> at_start;        // The answers while the tray is created.
    std::vector<AddAnswer> after_restart;   // Those after Explorer restarts; none: it does not.
  };
  const Case cases[] = {
      {"the first add", {AddAnswer::kTakenButFailed}, {}},
      {"the retried add", {AddAnswer::kRefused, AddAnswer::kTakenButFailed}, {}},
      {"the add after Explorer restarts", {}, {AddAnswer::kTakenButFailed}},
  };
  host_ = OneWindow(panel_.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tray = Win32Tray::create(scripted_notify);
    ASSERT_TRUE(tray) << tray.error().message;
    tray_ = std::move(*tray);
    g_notify_calls.clear();
    g_add_answers = c.at_start;
    ShellApp app{host_, *loop_, *tray_, *hot_keys_, notices_, &icon_};
    ASSERT_TRUE(create_tray(app));
    NOTIFYICONDATAW data = tip_change();
    if (!c.after_restart.empty()) {
      ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
      g_notify_calls.clear();
      g_add_answers = c.after_restart;
      SendMessageW(tray_->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    }
    const std::size_t adds = c.after_restart.empty() ? c.at_start.size() : c.after_restart.size();

    if (!pump_until([] { return calls_of(NIM_SETVERSION) != 0; }, std::chrono::milliseconds(30000))) {
      ADD_FAILURE() << "no NIM_SETVERSION after " << calls_of(NIM_ADD) << " adds";
      continue;
    }
    EXPECT_EQ(calls_of(NIM_SETVERSION), 1u);
    const auto set_version = std::ranges::find(g_notify_calls, DWORD{NIM_SETVERSION}, &NotifyCall::message);
    EXPECT_EQ(set_version->version, static_cast<UINT>(NOTIFYICON_VERSION_4));
    EXPECT_EQ(calls_of(NIM_ADD), adds);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    EXPECT_FALSE(KillTimer(tray_->window(), Win32Tray::kRetryTimer)) << "still offering the icon";
    EXPECT_TRUE(notices_.lines.empty());
  }
}

// The window's message filter, recorded on its way to the system's.
struct FilterCall {
  HWND window;
  UINT message;
  DWORD action;
};
std::vector<FilterCall> g_filter_calls;
BOOL WINAPI recorded_filter(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT status) {
  g_filter_calls.push_back({window, message, action});
  return ChangeWindowMessageFilterEx(window, message, action, status);
}

// Run as administrator, the program must still hear a restarted Explorer,
// which runs at a lower integrity level.
TEST_F(Win32DesktopTest, TheTrayWindowLetsTaskbarCreatedInFromALowerIntegrityLevel) {
  g_filter_calls.clear();
  auto tray = Win32Tray::create(Shell_NotifyIconW, recorded_filter);
  ASSERT_TRUE(tray) << tray.error().message;
  ASSERT_EQ(g_filter_calls.size(), 1u);
  EXPECT_EQ(g_filter_calls[0].window, (*tray)->window());
  EXPECT_EQ(g_filter_calls[0].message, RegisterWindowMessageW(L"TaskbarCreated"));
  EXPECT_EQ(g_filter_calls[0].action, static_cast<DWORD>(MSGFLT_ALLOW));
}

TEST_F(Win32DesktopTest, ASecondTrayIconIsRefused) {
  TraySpec spec{"main", icon_, "Quorvik", {{"quit", "Esci"}}, false, {}, {}};
  ASSERT_TRUE(tray_->create_tray(spec));
  auto again = tray_->create_tray(spec);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "the tray icon exists already");
}

}  // namespace
}  // namespace qv::win_shell
