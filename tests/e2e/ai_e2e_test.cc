// The real program's actions and OpenAI key, driven through the page's bridge
// against a loopback "OpenAI" server, with the session's real keyring.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/loopback_https.h"
#include "ai/openai_key.h"
#include "e2e/page_driver.h"
#include "e2e/quorvik_process.h"
#include "platform/fake_status_watcher.h"
#include "platform/gtk_test_support.h"
#include "platform/linux/credential_secret.h"

namespace qv::e2e {
namespace {

using testing_support::LoopbackHttps;
using testing_support::respond;

// The keyring this test session shares with the program.
class Keyring {
 public:
  // Cleared at both ends: a run that was cut short may have left a key behind, and this one must
  // leave none.
  Keyring() { clear(); }
  ~Keyring() { clear(); }
  // Deleting has to succeed with nothing stored too, since the keyring is often already empty when
  // this runs.
  void clear() { EXPECT_TRUE(ai::delete_openai_key(store_)); }
  std::optional<std::string> key() {
    auto key = ai::read_openai_key(store_);
    return key ? std::optional(*key) : std::nullopt;
  }

 private:
  linux_shell::SecretServiceCredentials store_;
};

// Starts a program that talks to `server` and whose page the test drives.
class Session {
 public:
  // The environment and the inspector port are settled before start(), because a process receives
  // its environment when it is launched. Declare `server` before the Session, as the tests do, so
  // that it is still there when the program goes away.
  Session(std::string_view name, const LoopbackHttps& server) : q(name) {
    q.set_env("QUORVIK_OPENAI_BASE_URL", server.base_url());
    q.set_env("QUORVIK_OPENAI_CA_BUNDLE", server.ca_bundle().string());
    inspector_port_ = q.serve_inspector();
    q.start();
  }

  // The three steps depend on each other: a running process, a connection to its inspector, then a
  // loaded page that has the bridge object. Commands sent earlier would find no bridge. Failure is
  // returned, not asserted, so that the caller can print the program's log and errors.
  bool ready() {
    return q.started() && page.connect(inspector_port_, std::chrono::seconds(30)) &&
           page.wait_for("typeof window.__QUORVIK__ === 'object' && document.readyState === 'complete'",
                         std::chrono::seconds(30));
  }

  // A command that the program refuses is still an answer here, {"ok": false, "value": ...}, for
  // the test to compare. The expectation fails just when no answer came back, and the result is
  // then null.
  Json invoke(std::string_view command, const Json& args = Json::object()) {
    auto answer = page.invoke(command, args);
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer.value_or(Json());
  }

  // The id of the newest row holding exactly `text`, once the watcher has saved it.
  std::int64_t row_of(const std::string& text) {
    std::string id;
    spin_until([&] {
      // max(id) over no rows still gives one row, a NULL that prints as a blank line, so "\n"
      // means not saved yet. `text` goes between the quotes as it is and must not contain a single
      // quote.
      id = q.sql(fmt::format("SELECT max(id) FROM clipboard_history WHERE text = '{}'", text));
      return !id.empty() && id != "\n";
    });
    // 0 stands for a row that did not appear in time; callers assert against it before using the
    // id.
    return id.empty() || id == "\n" ? 0 : std::stoll(id);
  }

  // Declared before `page`, so it is destroyed after it: the driver closes its connection before
  // the process object goes.
  Quorvik q;
  PageDriver page;

 private:
  int inspector_port_ = 0;
};

// Asks a separate xclip process, so the text comes from the desktop's selection and not from what
// the program says it wrote.
std::string clipboard_text() {
  std::string out;
  run_command("xclip -o -selection clipboard", &out);
  return out;
}

// The extra braces make `choices` an array of one object:
// {"choices":[{"message":{"content":"..."}}]}.
LoopbackHttps::Handler chat_answer(std::string content) {
  return respond(200, Json{{"choices", {{{"message", {{"content", std::move(content)}}}}}}}.dump());
}

// The keyring is a fixture member, so it is cleared before the test body starts its program and
// again after the body's Session is gone. No test here sees a key saved by another.
class AiE2eTest : public DesktopTest {
 protected:
  Keyring keyring_;
};

TEST_F(AiE2eTest, AKeySavedThroughThePageLandsInTheKeyringAndNowhereElse) {
  LoopbackHttps server(respond(200, R"({"data":[]})"));
  Session s("key", server);
  ASSERT_TRUE(s.ready()) << s.q.log() << s.q.errors();
  // The process id makes the key differ between runs, so the file searches below cannot hit text
  // left by an earlier one.
  const std::string key = fmt::format("sk-e2e-{}-kept-only-in-the-keyring", getpid());

  EXPECT_EQ(s.invoke("has_openai_key"), (Json{{"ok", true}, {"value", false}}));
  // The blanks and the newline around the key must be gone both in the keyring and in the
  // Authorization header.
  EXPECT_EQ(s.invoke("test_and_save_openai_key", {{"key", "  " + key + "\n"}}),
            (Json{{"ok", true}, {"value", nullptr}}));

  EXPECT_EQ(keyring_.key(), key);
  const auto requests = server.requests();
  // A single request: asking whether a key exists does not contact the server, and saving one
  // tests it once.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/models");
  EXPECT_EQ(requests[0].headers.find("Authorization")->second, "Bearer " + key);
  EXPECT_EQ(s.invoke("has_openai_key"), (Json{{"ok", true}, {"value", true}}));
  // The database, its write-ahead log, the settings and the log file.
  EXPECT_EQ(files_holding(s.q.data(), key), std::vector<std::filesystem::path>{});
  EXPECT_EQ(files_holding(s.q.root() / "config", key), std::vector<std::filesystem::path>{});

  EXPECT_EQ(s.invoke("clear_openai_key"), (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(keyring_.key(), std::nullopt);
}

TEST_F(AiE2eTest, AKeyTheServerRefusesLeavesTheEarlierKeyInForce) {
  LoopbackHttps server(respond(200, R"({"data":[]})"));
  Session s("refused", server);
  ASSERT_TRUE(s.ready()) << s.q.log() << s.q.errors();
  ASSERT_EQ(s.invoke("test_and_save_openai_key", {{"key", "sk-earlier"}}), (Json{{"ok", true}, {"value", nullptr}}));

  // The same running program now meets a server that refuses, so the second key fails its test
  // after the first was stored.
  server.set_handler(respond(401, R"({"error":{"message":"Incorrect API key provided"}})"));
  EXPECT_EQ(s.invoke("test_and_save_openai_key", {{"key", "sk-refused"}}),
            (Json{{"ok", false}, {"value", {{"kind", "invalidKey"}, {"message", "the API key is not valid"}}}}));
  // Holds because a key is tested before it is written; storing it first would have lost
  // "sk-earlier".
  EXPECT_EQ(keyring_.key(), "sk-earlier");
  EXPECT_EQ(s.invoke("has_openai_key"), (Json{{"ok", true}, {"value", true}}));
}

TEST_F(AiE2eTest, ImproveTextPutsTheAnswerOnTheClipboardAndInTheHistory) {
  LoopbackHttps server(respond(200, R"({"data":[]})"));
  Session s("improve", server);
  ASSERT_TRUE(s.ready()) << s.q.log() << s.q.errors();
  ASSERT_EQ(s.invoke("test_and_save_openai_key", {{"key", "sk-improve"}}), (Json{{"ok", true}, {"value", nullptr}}));
  Copier copier("teh text to improve");
  const std::int64_t id = s.row_of("teh text to improve");
  ASSERT_NE(id, 0);
  // Swapped in after the key was saved, since that step needed the model list as its answer.
  server.set_handler(chat_answer("  The text to improve.\n"));

  EXPECT_EQ(s.invoke("apply_action", {{"entryId", id}, {"actionId", "improve-text"}}),
            (Json{{"ok", true}, {"value", "The text to improve."}}));

  EXPECT_EQ(clipboard_text(), "The text to improve.");
  // A higher id shows that the watcher recorded the result as a new entry and did not change the
  // original row.
  EXPECT_GT(s.row_of("The text to improve."), id);
  const auto requests = server.requests();
  // The first request is the key test, the second the action itself.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/v1/chat/completions");
  EXPECT_EQ(Json::parse(requests[1].body)["messages"][1]["content"], "teh text to improve");
}

TEST_F(AiE2eTest, AnOfflineActionRunsWithNoKeyStored) {
  LoopbackHttps server(respond(500, ""));
  Session s("offline", server);
  ASSERT_TRUE(s.ready()) << s.q.log() << s.q.errors();
  Copier copier("make me loud");
  const std::int64_t id = s.row_of("make me loud");
  ASSERT_NE(id, 0);

  EXPECT_EQ(s.invoke("apply_action", {{"entryId", id}, {"actionId", "uppercase"}}),
            (Json{{"ok", true}, {"value", "MAKE ME LOUD"}}));

  EXPECT_EQ(clipboard_text(), "MAKE ME LOUD");
  EXPECT_GT(s.row_of("MAKE ME LOUD"), id);
  // The missing key is noticed before anything is sent, so the request list below stays empty for
  // this action as well as for the offline one.
  EXPECT_EQ(s.invoke("apply_action", {{"entryId", id}, {"actionId", "improve-text"}}),
            (Json{{"ok", false}, {"value", {{"kind", "noKey"}, {"message", "no OpenAI key is configured"}}}}));
  EXPECT_TRUE(server.requests().empty());
}

// "Esci" with AI actions waiting on a server that never answers: the process
// ends at once, abandoning them, instead of after their 30-second time-outs.
TEST_F(AiE2eTest, QuitDoesNotWaitForPendingAiActions) {
  // Created before the program starts, so that the tray item has a watcher to register with.
  testing_support::FakeStatusWatcher watcher;
  LoopbackHttps server(respond(200, R"({"data":[]})"));
  Session s("quit", server);
  ASSERT_TRUE(s.ready()) << s.q.log() << s.q.errors();
  ASSERT_EQ(s.invoke("test_and_save_openai_key", {{"key", "sk-quit"}}), (Json{{"ok", true}, {"value", nullptr}}));
  Copier copier("text for a silent server");
  const std::int64_t id = s.row_of("text for a silent server");
  ASSERT_NE(id, 0);
  // Holds each request open until the server itself stops, so no action gets an answer while the
  // program is quitting.
  server.set_handler([&](const httplib::Request&, httplib::Response& response) {
    server.wait_for_stop();
    response.status = 500;
  });

  constexpr int kPending = 12;
  for (int i = 0; i < kPending; ++i) {
    // The trailing ", true" makes the evaluation return at once. Session::invoke would instead
    // wait for an answer that does not come.
    ASSERT_EQ(s.page.eval(fmt::format("window.__QUORVIK__.invoke('apply_action', {{entryId: {}, actionId: "
                                      "'improve-text'}}), true",
                                      id)),
              Json(true));
  }
  // The server's handlers are busy with as many as it has threads for; the rest wait on their connections.
  ASSERT_TRUE(spin_until([&] { return server.requests().size() >= 4; }, std::chrono::seconds(30)));

  ASSERT_TRUE(spin_until([&] { return !watcher.item().empty(); }));
  const auto clicked = std::chrono::steady_clock::now();
  // The 2 is the id of the menu entry to click and has to be the one that quits; it must follow a
  // change in the menu's numbering.
  run_command(fmt::format("gdbus call --session --dest {} --object-path /MenuBar --method "
                          "com.canonical.dbusmenu.Event 2 clicked '<0>' 0",
                          watcher.item()));
  // Well under one 30-second time-out, let alone the queue of them before the change.
  ASSERT_TRUE(Quorvik::exited(s.q.process(), std::chrono::seconds(15)));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked);
  std::printf("quit with %d AI actions pending took %lld ms\n", kPending, static_cast<long long>(took.count()));
  // True for a normal exit and false for death by a signal. The exit status on the next line has a
  // meaning just in the first case.
  EXPECT_TRUE(g_subprocess_get_if_exited(s.q.process()));
  EXPECT_EQ(g_subprocess_get_exit_status(s.q.process()), 0);
}

}  // namespace
}  // namespace qv::e2e
