// The real program's actions and OpenAI key, driven through the page's bridge
// against a loopback "OpenAI" server, with the session's real keyring.
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/loopback_https.h"
#include "ai/openai_key.h"
#include "e2e/page_inspector.h"
#include "e2e/quorvik_process.h"
#include "platform/gtk_test_support.h"
#include "platform/linux/credential_secret.h"

namespace qv::e2e {
namespace {

using testing_support::LoopbackHttps;
using testing_support::respond;
using testing_support::run_command;

// The keyring this test session shares with the program.
class Keyring {
 public:
  Keyring() { clear(); }
  ~Keyring() { clear(); }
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
  Session(std::string_view name, const LoopbackHttps& server) : q(name), inspector_port_(PageInspector::free_port()) {
    q.set_env("QUORVIK_OPENAI_BASE_URL", server.base_url());
    q.set_env("QUORVIK_OPENAI_CA_BUNDLE", server.ca_bundle().string());
    q.set_env("WEBKIT_INSPECTOR_HTTP_SERVER", PageInspector::server_address(inspector_port_));
    q.start();
    page = std::make_unique<PageInspector>(inspector_port_);
  }

  bool ready() { return q.started() && page->connect(); }

  Json invoke(std::string_view command, const Json& args = Json::object()) {
    auto answer = page->invoke(command, args);
    EXPECT_TRUE(answer) << command << " was not answered";
    return answer.value_or(Json());
  }

  std::string query(std::string_view sql) {
    std::string out;
    run_command(fmt::format("sqlite3 {} \"{}\"", (q.data() / "quorvik.db").string(), sql), &out);
    return out;
  }

  // The id of the newest row holding exactly `text`, once the watcher has saved it.
  std::int64_t row_of(const std::string& text) {
    std::string id;
    spin_until([&] {
      id = query(fmt::format("SELECT max(id) FROM clipboard_history WHERE text = '{}'", text));
      return !id.empty() && id != "\n";
    });
    return id.empty() || id == "\n" ? 0 : std::stoll(id);
  }

  Quorvik q;
  std::unique_ptr<PageInspector> page;

 private:
  std::uint16_t inspector_port_;
};

// Another program copies `text`; it owns the clipboard until someone else copies.
class Copier {
 public:
  explicit Copier(const std::string& text) {
    const char* argv[] = {"xclip", "-quiet", "-selection", "clipboard", "-i", nullptr};
    process_ = g_subprocess_newv(argv,
                                 static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                               G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                               G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                 nullptr);
    if (process_ == nullptr) return;
    GOutputStream* in = g_subprocess_get_stdin_pipe(process_);
    g_output_stream_write_all(in, text.data(), text.size(), nullptr, nullptr, nullptr);
    g_output_stream_close(in, nullptr, nullptr);
  }
  ~Copier() {
    if (process_ == nullptr) return;
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  Copier(const Copier&) = delete;
  Copier& operator=(const Copier&) = delete;

 private:
  GSubprocess* process_ = nullptr;
};

std::string clipboard_text() {
  std::string out;
  run_command("xclip -o -selection clipboard", &out);
  return out;
}

// Whether any file below `folder` holds `needle`, as UTF-8 or as UTF-16LE.
std::vector<std::filesystem::path> files_holding(const std::filesystem::path& folder, const std::string& needle) {
  std::string wide;
  for (char c : needle) wide += {c, '\0'};
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = read_file(entry.path());
    if (bytes.find(needle) != std::string::npos || bytes.find(wide) != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

LoopbackHttps::Handler chat_answer(std::string content) {
  return respond(200, Json{{"choices", {{{"message", {{"content", std::move(content)}}}}}}}.dump());
}

class AiE2eTest : public DesktopTest {
 protected:
  Keyring keyring_;
};

TEST_F(AiE2eTest, AKeySavedThroughThePageLandsInTheKeyringAndNowhereElse) {
  LoopbackHttps server(respond(200, R"({"data":[]})"));
  Session s("key", server);
  ASSERT_TRUE(s.ready()) << s.q.log() << s.q.errors();
  const std::string key = fmt::format("sk-e2e-{}-kept-only-in-the-keyring", getpid());

  EXPECT_EQ(s.invoke("has_openai_key"), (Json{{"ok", true}, {"value", false}}));
  EXPECT_EQ(s.invoke("test_and_save_openai_key", {{"key", "  " + key + "\n"}}),
            (Json{{"ok", true}, {"value", nullptr}}));

  EXPECT_EQ(keyring_.key(), key);
  const auto requests = server.requests();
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

  server.set_handler(respond(401, R"({"error":{"message":"Incorrect API key provided"}})"));
  EXPECT_EQ(s.invoke("test_and_save_openai_key", {{"key", "sk-refused"}}),
            (Json{{"ok", false}, {"value", {{"kind", "invalidKey"}, {"message", "the API key is not valid"}}}}));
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
  server.set_handler(chat_answer("  The text to improve.\n"));

  EXPECT_EQ(s.invoke("apply_action", {{"entryId", id}, {"actionId", "improve-text"}}),
            (Json{{"ok", true}, {"value", "The text to improve."}}));

  EXPECT_EQ(clipboard_text(), "The text to improve.");
  EXPECT_GT(s.row_of("The text to improve."), id);
  const auto requests = server.requests();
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
  EXPECT_EQ(s.invoke("apply_action", {{"entryId", id}, {"actionId", "improve-text"}}),
            (Json{{"ok", false}, {"value", {{"kind", "noKey"}, {"message", "no OpenAI key is configured"}}}}));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace qv::e2e
