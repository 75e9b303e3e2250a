// The page's side of the command layer, written down: every registered command
// with its arguments, the shape of its answer and the failures it gives, taken
// from real calls over the registered commands, and every event the page
// receives with the shape of its payload. The page's tests check their command
// map, their event table and both fake bridges against the same file, so a
// change on either side fails a test on the side that moved.
//
// After a deliberate change, write the file anew with
//   QV_WRITE_BRIDGE_CONTRACT=1 build/release/tests/commands/commands_test --gtest_filter='BridgeContract*'
// and commit it with the page's matching change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ai/openai.h"
#include "ai/openai_key.h"
#include "base/system_words.h"
#include "clipboard/expiry_sweeper.h"
#include "commands/command_fixture.h"
#include "commands/page_json.h"
#include "commands/recording_event_sink.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_http.h"
#include "storage/settings.h"
#include "support/temp_folder.h"

namespace qv::commands {
namespace {

// A value's shape: the JSON type names ("null", "boolean", "integer",
// "number", "string"), an array as a one-element array of its elements'
// merged shape, an object as its members' shapes. A failure keeps its kind's
// value, which is what the page maps. Shapes that differ merge into "a|b"
// (sorted), and a member missing from some objects adds "absent".
Json shape_of(const Json& value, bool failure = false);

std::string join_alternatives(std::set<std::string> names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : "|") + name;
  return joined;
}

std::set<std::string> alternatives(const Json& shape) {
  std::set<std::string> names;
  const std::string text = shape.get<std::string>();
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t bar = std::min(text.find('|', start), text.size());
    names.insert(text.substr(start, bar - start));
    start = bar + 1;
  }
  return names;
}

Json merge(const Json& a, const Json& b) {
  if (a == b) return a;
  if (a.is_object() && b.is_object()) {
    Json merged = Json::object();
    for (const auto& [key, shape] : a.items()) merged[key] = b.contains(key) ? merge(shape, b[key]) : merge(shape, "absent");
    for (const auto& [key, shape] : b.items()) {
      if (!a.contains(key)) merged[key] = merge(shape, "absent");
    }
    return merged;
  }
  if (a.is_array() && b.is_array()) {
    if (a.empty() || b.empty()) return a.empty() ? b : a;
    return Json::array({merge(a[0], b[0])});
  }
  if (a.is_string() && b.is_string()) {
    std::set<std::string> names = alternatives(a);
    names.merge(alternatives(b));
    return join_alternatives(std::move(names));
  }
  ADD_FAILURE() << "shapes " << a << " and " << b << " cannot be merged";
  return a;
}

Json shape_of(const Json& value, bool failure) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array: {
      Json element;
      for (const Json& item : value) element = element.is_null() ? shape_of(item) : merge(element, shape_of(item));
      return element.is_null() ? Json::array() : Json::array({element});
    }
    case Json::value_t::object: {
      Json shape = Json::object();
      for (const auto& [key, member] : value.items()) shape[key] = shape_of(member);
      if (failure && value.contains("kind")) shape["kind"] = value["kind"];
      return shape;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "other";
}

// The failure's name in the contract: its kind, or "message" for a plain one.
std::string failure_name(const Json& failure) {
  return failure.is_object() && failure.contains("kind") ? failure["kind"].get<std::string>() : "message";
}

std::string contract_path() { return QV_BRIDGE_CONTRACT_FILE; }

class BridgeContractTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The same commands with a key store and the OpenAI API, so the AI
    // commands answer too.
    handler_ = command_handler(CommandContext{storage_, pending_, clipboard_, steady_, windows_, login_, credentials_,
                                              std::make_shared<const ai::OpenAiClient>(http_)});
  }

  // One reply, from whichever thread the command answers on.
  CommandReply ask(std::string_view command, const Json& args) {
    testing::Replies replies;
    handler_->handle(command, args, replies.collector());
    auto all = replies.wait_for(1);
    return all.empty() ? CommandReply(std::unexpected(Json("no reply"))) : all.front().value;
  }

  // Each event the page listens to, with the merged shape of its payloads, as
  // the watcher and the sweeper hand their reports to the page's observer: new
  // captures (with and without a clipboard sequence, a secret, a text longer
  // than the page receives), the program's own copy moved up, and the sweep
  // that removes the expired secret.
  Json event_shapes() {
    testing_support::RecordingEventSink sink;
    PageHistoryEvents page{sink};
    const std::vector<CapturedText> captures = {
        {"copied", to_local(clock_.now()), std::nullopt},
        {"copied with a sequence", to_local(clock_.now()), 12},
        {"AKIAIOSFODNN7EXAMPLE", to_local(clock_.now()), std::nullopt},
        {std::string(kPageTextChars + 1, 'a'), to_local(clock_.now()), std::nullopt},
    };
    std::int64_t first = 0;
    for (const CapturedText& capture : captures) {
      auto saved = save_entry(*storage_, capture);
      EXPECT_TRUE(saved) << saved.error().message();
      if (!saved) continue;
      if (first == 0) first = saved->id;
      page.entry_added(*saved);
    }
    auto touched = touch_entry(*storage_, first);
    EXPECT_TRUE(touched) << touched.error().message();
    if (touched) page.entry_added(*touched);
    clock_.advance(kSensitiveLifetime + std::chrono::seconds(1));
    LogFile no_log;
    sweep_expired(*storage_, page, no_log);

    Json events = Json::object();
    for (const auto& [name, payload] : sink.events) {
      const Json shape = shape_of(Json::parse(payload));
      events[name] = events.contains(name) ? merge(events[name], shape) : shape;
    }
    return events;
  }

  std::shared_ptr<ai::FakeCredentialStore> credentials_ = std::make_shared<ai::FakeCredentialStore>();
  std::shared_ptr<ai::FakeHttp> http_ = std::make_shared<ai::FakeHttp>();
};

TEST_F(BridgeContractTest, MatchesTheCheckedInContract) {
  const std::int64_t plain = save("plain text  ", std::chrono::seconds(1), 7);
  const std::int64_t secret = save("AKIAIOSFODNN7EXAMPLE", std::chrono::seconds(2));  // expires
  const std::int64_t pinned = save("keep me", std::chrono::seconds(3));
  const std::int64_t doomed = save("delete me", std::chrono::seconds(4));
  ASSERT_TRUE(toggle_entry_pin(*storage_, pinned));
  const Json snippet = *ask("create_snippet", {{"name", "greeting"}, {"template", "Hi {{ first name }}"}});
  const std::int64_t snippet_id = snippet["id"].get<std::int64_t>();
  const Json chat_reply = Json{{"choices", {{{"message", {{"content", "Better text"}}}}}}};

  // Each call, with what it needs arranged just before it. The answers and
  // failures of one command merge into its entry.
  struct Call {
    std::string command;
    Json args;
    std::function<void()> arrange = [] {};
  };
  const std::vector<Call> calls = {
      {"list_history", Json::object()},
      {"toggle_pin", {{"id", secret}}},
      {"toggle_pin", {{"id", plain}}},
      {"toggle_pin", {{"id", plain}}},
      {"toggle_pin", {{"id", -1}}},
      {"delete_entry", {{"id", pinned}}},
      {"delete_entry", {{"id", -1}}},
      {"delete_entry", {{"id", doomed}}},
      {"get_entry_text", {{"entryId", plain}}},
      {"get_entry_text", {{"entryId", -1}}},
      {"copy_entry", {{"entryId", plain}}},
      {"copy_entry", {{"entryId", -1}}},
      {"copy_entry", {{"entryId", plain}}, [&] { port_->hold_by_other_program(kOpenAttempts); }},
      {"hide_panel", Json::object()},
      {"hide_panel", Json::object(), [&] { panel_->fail_on = "hide"; }},
      {"get_settings", Json::object()},
      {"set_setting", {{"key", "translation_language"}, {"value", "de"}}},
      {"set_launch_at_startup", {{"enabled", true}}},
      {"set_history_retention_limit", {{"limit", 100}}},
      {"set_history_retention_limit", {{"limit", nullptr}}},
      {"create_snippet", {{"name", " other "}, {"template", "{{a}} and {{b}}"}}},
      {"create_snippet", {{"name", " "}, {"template", "t"}}},
      {"create_snippet", {{"name", std::string(81, 'a')}, {"template", "t"}}},
      {"create_snippet", {{"name", "n"}, {"template", " "}}},
      {"list_snippets", Json::object()},
      {"fill_snippet", {{"id", snippet_id}, {"values", {{"first name", "Ada"}}}}},
      {"fill_snippet", {{"id", snippet_id}, {"values", Json::object()}}},
      {"fill_snippet", {{"id", -1}, {"values", Json::object()}}},
      {"delete_snippet", {{"id", snippet_id}}},
      {"delete_snippet", {{"id", snippet_id}}},
      {"has_openai_key", Json::object()},
      {"list_available_actions", {{"entryId", plain}}},
      {"list_available_actions", {{"entryId", -1}}},
      {"apply_action", {{"entryId", plain}, {"actionId", "improve-text"}}},
      {"apply_action", {{"entryId", plain}, {"actionId", "uppercase"}}},
      {"apply_action", {{"entryId", plain}, {"actionId", "no-such-action"}}},
      {"test_and_save_openai_key", {{"key", " "}}},
      {"test_and_save_openai_key", {{"key", "sk-test"}},
       [&] { http_->answer(ai::HttpAnswer{401, std::nullopt}); }},
      {"test_and_save_openai_key", {{"key", "sk-test"}},
       [&] { http_->answer(ai::HttpAnswer{503, std::nullopt}); }},
      {"test_and_save_openai_key", {{"key", "sk-test"}}, [&] { http_->answer(ai::HttpAnswer{200, "{}"}); }},
      {"list_available_actions", {{"entryId", plain}}},
      {"apply_action", {{"entryId", plain}, {"actionId", "improve-text"}},
       [&] { http_->answer(ai::HttpAnswer{200, chat_reply.dump()}); }},
      {"apply_action", {{"entryId", plain}, {"actionId", "improve-text"}},
       [&] { http_->answer(std::unexpected(ai::HttpFailure::kTimedOut)); }},
      {"clear_openai_key", Json::object()},
      {"clear_openai_key", Json::object(),
       [&] { credentials_->fail_next(ai::FakeCredentialStore::Call::kRemove, ai::CredentialFailure::kOther); }},
      {"clear_history", Json::object()},
  };

  Json commands = Json::object();
  for (const CommandSignature& signature : handler_->signatures()) {
    Json args = Json::array();
    for (const ArgumentSignature& arg : signature.args) {
      args.push_back({{"key", arg.key}, {"type", arg.type}, {"required", arg.required}});
    }
    commands[signature.name] = {{"args", args}, {"failures", Json::object()}};
    // Every command can be refused a malformed argument, with a plain message.
    if (!signature.args.empty()) commands[signature.name]["failures"]["message"] = "string";
    commands[signature.name]["failureForm"] = signature.object_failures ? "object" : "message";
  }
  for (const Call& call : calls) {
    SCOPED_TRACE(call.command + " " + call.args.dump());
    if (!commands.contains(call.command)) {
      ADD_FAILURE() << "no command " << call.command << " is registered: change or drop its calls here";
      continue;
    }
    call.arrange();
    const CommandReply reply = ask(call.command, call.args);
    Json& entry = commands[call.command];
    if (reply) {
      entry["answer"] = entry.contains("answer") ? merge(entry["answer"], shape_of(*reply)) : shape_of(*reply);
    } else {
      Json& failures = entry["failures"];
      const std::string name = failure_name(reply.error());
      const Json shape = shape_of(reply.error(), true);
      failures[name] = failures.contains(name) ? merge(failures[name], shape) : shape;
    }
  }
  for (const auto& [name, entry] : commands.items()) {
    EXPECT_TRUE(entry.contains("answer")) << "add a call of " << name << " that answers to this test";
  }
  // The fakes answer an unknown name as the dispatcher does, word for word.
  const CommandReply unknown = ask("no_such_command", Json::object());
  ASSERT_FALSE(unknown);
  // The bridge tells the page the system it runs on, one of these.
  Json platforms = Json::array();
  for (const SystemWords& system : kEverySystem) platforms.push_back(system.system);
  const Json contract = {
      {"commands", commands},
      {"unknownCommand", {{"command", "no_such_command"}, {"failure", unknown.error()}}},
      {"platforms", platforms},
      {"events", event_shapes()},
  };
  const std::string written = contract.dump(2) + "\n";

  if (std::getenv("QV_WRITE_BRIDGE_CONTRACT") != nullptr) {
    testing_support::write_file(contract_path(), written);
    GTEST_SKIP() << "wrote " << contract_path();
  }
  const std::string checked_in = testing_support::read_file(contract_path());
  if (written == checked_in) return;
  // The changes as a JSON patch from the checked-in file to what the commands give now.
  const Json before = Json::parse(checked_in, nullptr, false);
  ADD_FAILURE() << "The commands or the events no longer match " << contract_path() << ":\n"
                << (before.is_discarded() ? std::string("(not JSON)") : Json::diff(before, contract).dump(2))
                << "\nIf the change is meant, write the file anew with\n"
                << "  QV_WRITE_BRIDGE_CONTRACT=1 <build>/tests/commands/commands_test --gtest_filter='BridgeContract*'\n"
                << "and change the page's command table (web/src/foundation/commands.ts) or event table\n"
                << "(web/src/foundation/bridge.ts) to match.";
}

}  // namespace
}  // namespace qv::commands
