// A real database in a temp folder, the fake clipboard, window host and login
// registration, and every page command registered over them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clipboard/clipboard_test_support.h"
#include "commands/command_layer.h"
#include "commands/replies.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_shell.h"
#include "storage/history.h"
#include "storage/storage_test_support.h"

namespace qv::commands::testing {

// The failures as the page receives them.
inline CommandReply plain_failure(std::string message) { return std::unexpected(Json(std::move(message))); }
inline CommandReply command_failure(std::string_view kind, std::string message) {
  return std::unexpected(Json{{"kind", kind}, {"message", std::move(message)}});
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = testing_support::open_or_die(dir_.file("quorvik.db"), clock_);
    ASSERT_TRUE(storage_);
    clipboard_ = std::make_shared<ClipboardAccess>(port_, [this](std::chrono::milliseconds pause) {
      if (on_clipboard_retry_) on_clipboard_retry_(pause);
    });
    panel_ = &windows_.add("main");
    handler_ = command_handler(CommandContext{storage_, pending_, clipboard_, steady_, windows_, login_});
  }

  CommandReply call(std::string_view command, const Json& args = Json::object()) {
    return testing::call(*handler_, command, args);
  }

  std::int64_t save(std::string text, std::chrono::seconds after = std::chrono::seconds(0),
                    std::optional<std::uint32_t> sequence = std::nullopt) {
    auto saved = save_entry(*storage_, CapturedText{std::move(text), to_local(testing_support::at(after)), sequence});
    EXPECT_TRUE(saved) << saved.error().message();
    return saved ? saved->id : 0;
  }

  testing_support::RawDb raw() { return testing_support::RawDb(dir_.file("quorvik.db")); }

  testing_support::TempDir dir_;
  testing_support::FakeClock clock_{testing_support::at()};
  clipboard_test::ManualSteadyClock steady_;
  std::shared_ptr<Storage> storage_;
  std::shared_ptr<FakeClipboard> port_ = std::make_shared<FakeClipboard>();
  // Runs where the clipboard access waits between open attempts, that is in
  // the middle of a write.
  std::function<void(std::chrono::milliseconds)> on_clipboard_retry_;
  std::shared_ptr<ClipboardAccess> clipboard_;
  std::shared_ptr<PendingCopy> pending_ = std::make_shared<PendingCopy>();
  fakes::FakeWindowHost windows_;
  fakes::FakeWindow* panel_ = nullptr;
  fakes::FakeLaunchAtLogin login_;
  std::unique_ptr<CommandDispatcher> handler_;
};

}  // namespace qv::commands::testing
