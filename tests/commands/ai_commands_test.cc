// The action and key commands through the dispatcher, over a real database, the
// fake clipboard, the fake credential store and a fake OpenAI API.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai/openai.h"
#include "ai/openai_key.h"
#include "clipboard/clipboard_test_support.h"
#include "commands/command_layer.h"
#include "commands/replies.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_http.h"
#include "fakes/fake_shell.h"
#include "storage/history.h"
#include "storage/settings.h"
#include "storage/storage_test_support.h"
#include "support/system_texts.h"

namespace qv::commands {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;
using ai::CredentialFailure;
using ai::FakeCredentialStore;
using ai::HttpAnswer;

constexpr const char* kSecret = "AKIAIOSFODNN7EXAMPLE";  // a cloud access key id: expires

CommandReply command_failure(std::string_view kind, std::string message) {
  return std::unexpected(Json{{"kind", kind}, {"message", std::move(message)}});
}

HttpAnswer chat_answer(std::string_view content) {
  return HttpAnswer{200, Json{{"choices", {{{"message", {{"content", content}}}}}}}.dump()};
}

// The fake API, which also checks at every exchange that another thread can
// use the database meanwhile: no Storage lock is held across the network.
class ProbingHttp final : public ai::HttpPort {
 public:
  explicit ProbingHttp(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}

  ai::FakeHttp fake;
  std::vector<bool> storage_free_during_exchange;

  std::expected<HttpAnswer, ai::HttpFailure> exchange(const ai::HttpRequest& request) override {
    // Kept past this call: when the lock is held, the probe finishes only after
    // the command lets go of it.
    probes_.push_back(std::async(std::launch::async, [storage = storage_] { (void)read_settings(*storage); }));
    storage_free_during_exchange.push_back(probes_.back().wait_for(5s) == std::future_status::ready);
    return fake.exchange(request);
  }

 private:
  std::shared_ptr<Storage> storage_;
  std::vector<std::future<void>> probes_;
};

class AiCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = open_or_die(dir_.file("quorvik.db"), clock_);
    ASSERT_TRUE(storage_);
    http_ = std::make_shared<ProbingHttp>(storage_);
    clipboard_ = std::make_shared<ClipboardAccess>(port_, [](std::chrono::milliseconds) {});
    handler_ = command_handler(CommandContext{storage_, pending_, clipboard_, steady_, windows_, login_, credentials_,
                                              std::make_shared<const ai::OpenAiClient>(http_)});
  }

  // Answers from whichever thread the command runs on.
  testing::Reply call(std::string_view command, const Json& args = Json::object()) {
    testing::Replies replies;
    handler_->handle(command, args, replies.collector());
    auto all = replies.wait_for(1);
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? testing::Reply{std::unexpected(Json("no reply")), {}} : all.front();
  }

  CommandReply apply(std::int64_t entry_id, std::string_view action_id) {
    return call("apply_action", {{"entryId", entry_id}, {"actionId", action_id}}).value;
  }

  std::int64_t save(std::string text, std::chrono::seconds after = 0s) {
    auto saved = save_entry(*storage_, CapturedText{std::move(text), to_local(at(after)), std::nullopt});
    EXPECT_TRUE(saved) << saved.error().message();
    return saved ? saved->id : 0;
  }

  void store_key(std::string_view key) { ASSERT_TRUE(ai::store_openai_key(*credentials_, key)); }
  std::optional<std::string> stored_key() {
    auto key = ai::read_openai_key(*credentials_);
    return key ? std::optional(*key) : std::nullopt;
  }
  std::size_t requests_sent() const { return http_->fake.requests().size(); }

  TempDir dir_;
  FakeClock clock_{at()};
  clipboard_test::ManualSteadyClock steady_;
  std::shared_ptr<Storage> storage_;
  std::shared_ptr<FakeClipboard> port_ = std::make_shared<FakeClipboard>();
  std::shared_ptr<ClipboardAccess> clipboard_;
  std::shared_ptr<PendingCopy> pending_ = std::make_shared<PendingCopy>();
  std::shared_ptr<FakeCredentialStore> credentials_ = std::make_shared<FakeCredentialStore>();
  std::shared_ptr<ProbingHttp> http_;
  fakes::FakeWindowHost windows_;
  fakes::FakeLaunchAtLogin login_;
  std::unique_ptr<CommandDispatcher> handler_;
};

TEST_F(AiCommandsTest, ApplyActionFailsAtTheFirstStepThatFails) {
  const std::int64_t letters = save("Some text");
  const std::int64_t digits = save("12345", 1s);
  const std::int64_t expired = save(kSecret, 2s);
  const std::int64_t long_text = save(std::string(5001, 'a'), 3s);
  clock_.advance(200s);  // the secret has expired, not yet swept

  struct Case {
    const char* name;
    std::int64_t entry;
    std::string_view action;
    bool key_stored;
    CommandReply want;
  };
  const Case cases[] = {
      {"missing entry before unknown id", 999, "shout", true,
       command_failure("storage", "clipboard entry 999 does not exist")},
      {"expired entry", expired, "uppercase", true,
       command_failure("storage", fmt::format("clipboard entry {} does not exist", expired))},
      {"unknown id", letters, "shout", true, command_failure("unknownAction", "unknown action `shout`")},
      {"ids are case-sensitive", letters, "Uppercase", false,
       command_failure("unknownAction", "unknown action `Uppercase`")},
      {"offline action that does not apply", digits, "uppercase", false,
       command_failure("notApplicable", "action `uppercase` does not apply to this content")},
      {"AI action over 5000 characters, with a key", long_text, "improve-text", true,
       command_failure("notApplicable", "action `improve-text` does not apply to this content")},
      {"AI action over 5000 characters, without a key", long_text, "improve-text", false,
       command_failure("notApplicable", "action `improve-text` does not apply to this content")},
      {"AI action without a key", letters, "improve-text", false,
       command_failure("noKey", "no OpenAI key is configured")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.key_stored) {
      store_key("sk-test");
    } else {
      ASSERT_TRUE(ai::delete_openai_key(*credentials_));
    }
    port_->copy_text("theirs");
    EXPECT_EQ(apply(c.entry, c.action), c.want);
    EXPECT_EQ(port_->text(), "theirs");
    EXPECT_EQ(requests_sent(), 0u);
  }
}

TEST_F(AiCommandsTest, SettingsThatCannotBeReadFailEveryActionBeforeTheLookUp) {
  const std::int64_t id = save("Some text");
  RawDb(dir_.file("quorvik.db")).exec("ALTER TABLE settings RENAME TO settings_gone");

  for (std::string_view action : {"uppercase", "shout", "improve-text"}) {
    SCOPED_TRACE(action);
    const CommandReply reply = apply(id, action);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error()["kind"], "storage");
    EXPECT_TRUE(reply.error()["message"].get<std::string>().starts_with("cannot read the settings"))
        << reply.error();
  }
}

TEST_F(AiCommandsTest, AnOfflineActionPutsItsResultOnTheClipboardFromAWorker) {
  const std::int64_t id = save("Hello, World");
  credentials_->fail_next(FakeCredentialStore::Call::kRead, CredentialFailure::kOther);  // counts as no key

  const testing::Reply reply = call("apply_action", {{"entryId", id}, {"actionId", "uppercase"}});
  EXPECT_EQ(reply.value, CommandReply(Json("HELLO, WORLD")));
  EXPECT_NE(reply.thread, std::this_thread::get_id());
  EXPECT_EQ(port_->text(), "HELLO, WORLD");
  EXPECT_FALSE(pending_->take()) << "the result is recorded as a new copy, not as an own copy";
}

TEST_F(AiCommandsTest, AnAiActionSendsTheTextAndAnswersTheTrimmedReply) {
  const std::int64_t id = save("  teh text \n");
  store_key("sk-test");
  http_->fake.answer(chat_answer("\n The text.  "));

  EXPECT_EQ(apply(id, "improve-text"), CommandReply(Json("The text.")));
  EXPECT_EQ(port_->text(), "The text.");
  const auto requests = http_->fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Json::parse(requests[0].body)["messages"][1]["content"], "  teh text \n");
  EXPECT_EQ(http_->storage_free_during_exchange, std::vector<bool>{true});
}

TEST_F(AiCommandsTest, AiFailuresReachThePageWithTheirKind) {
  const std::int64_t id = save("Some text");
  store_key("sk-test");
  port_->copy_text("theirs");

  http_->fake.answer(HttpAnswer{503, std::nullopt});
  EXPECT_EQ(apply(id, "translate-english"),
            CommandReply(std::unexpected(Json{{"kind", "unexpected"},
                                              {"message", "the OpenAI API answered with an unexpected status (503)"},
                                              {"status", 503}})));
  http_->fake.answer(HttpAnswer{401, std::nullopt});
  EXPECT_EQ(apply(id, "translate-english"), command_failure("invalidKey", "the API key is not valid"));
  credentials_->fail_next(FakeCredentialStore::Call::kRead, CredentialFailure::kOther);  // counts as no key
  EXPECT_EQ(apply(id, "improve-text"), command_failure("noKey", "no OpenAI key is configured"));
  EXPECT_EQ(port_->text(), "theirs");
}

TEST_F(AiCommandsTest, AClipboardThatCannotBeWrittenFailsTheAction) {
  const std::int64_t id = save("abc");
  port_->copy_text("theirs");
  port_->hold_by_other_program(kOpenAttempts);

  const CommandReply reply = apply(id, "uppercase");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error()["kind"], "clipboard");
  EXPECT_EQ(port_->text(), "theirs");
}

TEST_F(AiCommandsTest, ListsTheAiActionsOnlyWithAKey) {
  const std::int64_t id = save("Some text");
  ASSERT_TRUE(write_setting(*storage_, kTranslationLanguageKey, "de"));
  auto ids = [&] {
    std::vector<std::string> listed;
    const CommandReply reply = call("list_available_actions", {{"entryId", id}}).value;
    EXPECT_TRUE(reply) << reply.error();
    for (const Json& row : reply.value_or(Json::array())) listed.push_back(row["id"]);
    return listed;
  };

  const std::vector<std::string> offline = ids();
  EXPECT_FALSE(offline.empty());
  store_key("sk-test");
  std::vector<std::string> with_ai = offline;
  with_ai.insert(with_ai.end(), {"improve-text", "translate-preferred", "translate-english"});
  EXPECT_EQ(ids(), with_ai);
  const CommandReply reply = call("list_available_actions", {{"entryId", id}}).value;
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[offline.size() + 1], (Json{{"id", "translate-preferred"}, {"targetLanguage", "de"}}));

  EXPECT_EQ(call("list_available_actions", {{"entryId", 999}}).value,
            command_failure("storage", "clipboard entry 999 does not exist"));
}

TEST_F(AiCommandsTest, ACheckedKeyIsStoredTrimmed) {
  http_->fake.answer(HttpAnswer{200, std::nullopt});

  const testing::Reply reply = call("test_and_save_openai_key", {{"key", " \n sk-new\t "}});
  EXPECT_EQ(reply.value, CommandReply(Json(nullptr)));
  EXPECT_NE(reply.thread, std::this_thread::get_id());
  EXPECT_EQ(stored_key(), "sk-new");
  const auto requests = http_->fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].url.ends_with("/v1/models"));
  EXPECT_EQ(http_->storage_free_during_exchange, std::vector<bool>{true});
  EXPECT_EQ(call("has_openai_key").value, CommandReply(Json(true)));
}

TEST_F(AiCommandsTest, AKeyThatFailsLeavesTheEarlierKeyInForce) {
  store_key("sk-old");
  struct Case {
    const char* name;
    std::string key;
    std::optional<HttpAnswer> answer;
    CommandReply want;
  };
  const Case cases[] = {
      {"blank", " \n\t ", std::nullopt, command_failure("emptyKey", "the API key is empty")},
      {"refused", "sk-bad", HttpAnswer{401, std::nullopt}, command_failure("invalidKey", "the API key is not valid")},
      {"forbidden", "sk-bad", HttpAnswer{403, std::nullopt},
       command_failure("invalidKey", "the API key is not valid")},
      {"redirected", "sk-bad", HttpAnswer{302, std::nullopt},
       CommandReply(std::unexpected(Json{{"kind", "unexpected"},
                                         {"message", "the OpenAI API answered with an unexpected status (302)"},
                                         {"status", 302}}))},
      {"not a header value", "sk-\nbad", std::nullopt, command_failure("invalidKey", "the API key is not valid")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t sent = requests_sent();
    if (c.answer) http_->fake.answer(*c.answer);
    EXPECT_EQ(call("test_and_save_openai_key", {{"key", c.key}}).value, c.want);
    EXPECT_EQ(requests_sent(), sent + (c.answer ? 1 : 0));
    EXPECT_EQ(stored_key(), "sk-old");
  }

  http_->fake.answer(HttpAnswer{200, std::nullopt});
  credentials_->fail_next(FakeCredentialStore::Call::kWrite, CredentialFailure::kOther);
  EXPECT_EQ(call("test_and_save_openai_key", {{"key", "sk-good"}}).value,
            command_failure("keyStore", testing_support::kKeyNotStored));
  EXPECT_EQ(stored_key(), "sk-old");
}

TEST_F(AiCommandsTest, ClearingTheKey) {
  EXPECT_EQ(call("clear_openai_key").value, CommandReply(Json(nullptr))) << "no key stored counts as cleared";
  store_key("sk-test");
  EXPECT_EQ(call("clear_openai_key").value, CommandReply(Json(nullptr)));
  EXPECT_EQ(call("has_openai_key").value, CommandReply(Json(false)));

  store_key("sk-test");
  credentials_->fail_next(FakeCredentialStore::Call::kRemove, CredentialFailure::kOther);
  EXPECT_EQ(call("clear_openai_key").value,
            command_failure("keyStore", testing_support::kKeyNotStored));
  EXPECT_EQ(call("has_openai_key").value, CommandReply(Json(true)));
}

TEST_F(AiCommandsTest, AStoreThatCannotBeReachedMeansNoKey) {
  credentials_->set_unavailable();
  const std::int64_t id = save("Some text");

  EXPECT_EQ(call("has_openai_key").value, CommandReply(Json(false)));
  EXPECT_EQ(apply(id, "lowercase"), CommandReply(Json("some text")));
  EXPECT_EQ(apply(id, "improve-text"), command_failure("noKey", "no OpenAI key is configured"));
  EXPECT_EQ(call("clear_openai_key").value,
            command_failure("keyStore", testing_support::kKeyNotStored));
}

// An API that never answers: each exchange waits until the test releases it
// (then it times out) or a stop is requested for it.
class SilentHttp final : public ai::HttpPort {
 public:
  std::expected<HttpAnswer, ai::HttpFailure> exchange(const ai::HttpRequest& request) override {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    const bool released = changed_.wait(lock, request.stop, [&] { return released_; });
    --waiting_;
    changed_.notify_all();
    return std::unexpected(released ? ai::HttpFailure::kTimedOut : ai::HttpFailure::kStopped);
  }

  // The limit only turns a hang into a failure.
  bool wait_until_waiting(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return waiting_ == count; });
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t waiting_ = 0;
  bool released_ = false;
};

// The commands over an API that never answers, wired as the program wires
// them: the client's exchanges watch the dispatcher's stop.
class SilentServerTest : public AiCommandsTest {
 protected:
  void SetUp() override {
    AiCommandsTest::SetUp();
    silent_ = std::make_shared<SilentHttp>();
    dispatcher_ = std::make_unique<CommandDispatcher>();
    ai::OpenAiService service;
    service.stop = dispatcher_->stopping();
    register_commands(*dispatcher_, CommandContext{storage_, pending_, clipboard_, steady_, windows_, login_,
                                                   credentials_,
                                                   std::make_shared<const ai::OpenAiClient>(silent_, service)});
    store_key("sk-test");
  }
  void TearDown() override {
    silent_->release();  // so that a failed test still ends
    dispatcher_.reset();
  }

  void start_ai_actions(std::int64_t id, int count, testing::Replies& replies) {
    for (int i = 0; i < count; ++i) {
      dispatcher_->handle("apply_action", {{"entryId", id}, {"actionId", "improve-text"}}, replies.collector());
    }
  }

  std::shared_ptr<SilentHttp> silent_;
  // Outlive the dispatcher, whose workers may still answer into them when a test fails.
  testing::Replies stalled_;
  testing::Replies offline_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
};

TEST_F(SilentServerTest, AnOfflineActionIsNotHeldUpByStalledExchanges) {
  const std::int64_t id = save("Some text");
  start_ai_actions(id, 8, stalled_);
  ASSERT_TRUE(silent_->wait_until_waiting(8));

  dispatcher_->handle("apply_action", {{"entryId", id}, {"actionId", "uppercase"}}, offline_.collector());
  const auto answered = offline_.wait_for(1);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].value, CommandReply(Json("SOME TEXT")));
  EXPECT_EQ(stalled_.count(), 0u);

  silent_->release();
  for (const auto& reply : stalled_.wait_for(8)) {
    EXPECT_EQ(reply.value, command_failure("offline", "the OpenAI API could not be reached: check the network "
                                                      "connection"));
  }
}

TEST_F(SilentServerTest, ShuttingDownAbandonsTheExchangesInFlight) {
  const std::int64_t id = save("Some text");
  start_ai_actions(id, 12, stalled_);
  ASSERT_TRUE(silent_->wait_until_waiting(12));

  auto shut = std::async(std::launch::async, [&] { dispatcher_->shut_down(); });
  // The limit only turns a hang into a failure.
  const bool prompt = shut.wait_for(20s) == std::future_status::ready;
  silent_->release();  // a shut-down that waits for the server ends too
  ASSERT_TRUE(prompt) << "shutting down waited for the server";
  EXPECT_TRUE(silent_->wait_until_waiting(0));
  // Nothing new starts once shut down; the request is dropped unanswered.
  dispatcher_->handle("apply_action", {{"entryId", id}, {"actionId", "uppercase"}}, offline_.collector());
  EXPECT_EQ(offline_.count(), 0u);
}

}  // namespace
}  // namespace qv::commands
