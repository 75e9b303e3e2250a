#include "platform/page_bridge.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "fakes/fake_shell.h"

namespace qv {
namespace {

// Answers "echo" at once, keeps the reply of "later" for the test, drops the
// reply of "forget", and answers "twice" two times.
class ScriptedCommands final : public CommandHandler {
 public:
  std::vector<std::pair<std::string, Json>> seen;
  std::vector<ReplyFn> held;

  void handle(std::string_view command, const Json& args, ReplyFn reply) override {
    seen.emplace_back(std::string(command), args);
    if (command == "echo") return reply(args);
    if (command == "fail") return reply(std::unexpected(Json{{"kind", "window"}, {"message", "no"}}));
    if (command == "twice") {
      reply(Json(1));
      return reply(Json(2));
    }
    if (command == "later") return held.push_back(std::move(reply));
    // "forget": the reply goes out of scope unanswered.
  }
};

struct BridgeFixture {
  ScriptedCommands commands;
  fakes::FakeEventLoop loop;
  fakes::FakePageChannel page;
  std::vector<std::string> notices;
  PageBridge bridge{commands, loop, [this](const AppNotice& notice) { notices.push_back(notice.message()); }};
  BridgeFixture() { bridge.attach(&page); }

  void post(std::string_view text) {
    bridge.on_message(text);
    loop.run_pending();
  }
};

TEST(PageBridgeTest, AnswersEachRequestOnceWithResultOrFailureValue) {
  BridgeFixture f;
  f.post(R"({"id":1,"cmd":"echo","args":{"entryId":7}})");
  f.post(R"({"id":2,"cmd":"fail","args":{}})");
  f.post(R"({"id":3,"cmd":"twice","args":{}})");
  f.post(R"({"id":4,"cmd":"forget","args":{}})");
  f.post(R"({"id":5,"cmd":"echo"})");  // No args: an empty object.

  ASSERT_EQ(f.page.settled.size(), 5u);
  EXPECT_EQ(f.page.settled[0].id, 1);
  EXPECT_TRUE(f.page.settled[0].ok);
  EXPECT_EQ(f.page.settled[0].value, R"({"entryId":7})");
  EXPECT_FALSE(f.page.settled[1].ok);
  EXPECT_EQ(f.page.settled[1].value, R"({"kind":"window","message":"no"})");
  EXPECT_EQ(f.page.settled[2].value, "1");
  EXPECT_FALSE(f.page.settled[3].ok);
  EXPECT_EQ(f.page.settled[3].value, R"("command forget ended without an answer")");
  EXPECT_EQ(f.page.settled[4].value, "{}");
  EXPECT_EQ(f.commands.seen[0].first, "echo");
}

TEST(PageBridgeTest, ReplyFromAWorkerThreadIsSettledOnTheMainThread) {
  BridgeFixture f;
  f.post(R"({"id":9,"cmd":"later","args":{}})");
  ASSERT_EQ(f.commands.held.size(), 1u);
  EXPECT_TRUE(f.page.settled.empty());
  std::thread worker([reply = std::move(f.commands.held[0])] { reply(Json("done")); });
  worker.join();
  f.commands.held.clear();
  EXPECT_TRUE(f.page.settled.empty());  // Not until the main thread runs.
  f.loop.run_pending();
  ASSERT_EQ(f.page.settled.size(), 1u);
  EXPECT_EQ(f.page.settled[0].id, 9);
  EXPECT_EQ(f.page.settled[0].value, R"("done")");
}

TEST(PageBridgeTest, MalformedMessages) {
  struct Case {
    const char* message;
    bool answered;  // Without a positive integer id nobody can be answered.
  };
  const Case cases[] = {
      {"not json", false},
      {"[1,2]", false},
      {R"({"cmd":"echo"})", false},
      {R"({"id":"1","cmd":"echo"})", false},
      {R"({"id":0,"cmd":"echo"})", false},
      {R"({"id":-3,"cmd":"echo"})", false},
      {R"({"id":1.5,"cmd":"echo"})", false},
      {R"({"id":1,"cmd":7})", true},
      {R"({"id":1})", true},
      {R"({"id":1,"cmd":"__listen","args":{}})", true},
      {R"({"id":1,"cmd":"__listen","args":{"event":3}})", true},
      {R"({"id":1,"cmd":"__unlisten","args":{"event":"x"}})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    BridgeFixture f;
    f.post(c.message);
    EXPECT_TRUE(f.commands.seen.empty());
    ASSERT_EQ(f.page.settled.size(), c.answered ? 1u : 0u);
    // What nobody can be told about is logged instead.
    EXPECT_EQ(f.notices.size(), c.answered ? 0u : 1u);
    if (c.answered) {
      EXPECT_FALSE(f.page.settled[0].ok);
    }
  }
}

// A lone UTF-16 surrogate escape ("\ud800", which JSON.stringify writes for
// half a pair) is no reason to leave a request unanswered: the arguments that
// hold one are refused like any malformed argument, and a name holding one is
// no command's name.
TEST(PageBridgeTest, LoneSurrogatesAreRefusedNotDropped) {
  struct Case {
    const char* message;
    bool ok;
    std::string value;
  };
  const std::string refused_name =
      R"("invalid args `name` for command `make`: expected a string of Unicode text, found a string holding a lone UTF-16 surrogate")";
  const Case cases[] = {
      {R"({"id":1,"cmd":"make","args":{"name":"x\ud800","template":"t"}})", false, refused_name},
      {R"({"id":1,"cmd":"make","args":{"name":"\udc00x","template":"t"}})", false, refused_name},
      {R"({"id":1,"cmd":"make","args":{"name":"\ud800\u0041","template":"t"}})", false, refused_name},
      {R"({"id":1,"cmd":"make","args":{"name":"\ude00\ud83d","template":"t"}})", false, refused_name},
      // Arguments are read in order: the first refused one answers.
      {R"({"id":1,"cmd":"make","args":{"template":"\uDBFF","name":"\ud800"}})", false, refused_name},
      {R"({"id":1,"cmd":"make","args":{"name":"n","template":"t\uDBFF"}})", false,
       R"("invalid args `template` for command `make`: expected a string of Unicode text, found a string holding a lone UTF-16 surrogate")"},
      {R"({"id":1,"cmd":"fill","args":{"values":{"a\ud800":"v"}}})", false,
       R"("invalid args `values` for command `fill`: member name: expected a string of Unicode text, found a string holding a lone UTF-16 surrogate")"},
      {R"({"id":1,"cmd":"fill","args":{"values":{"a":"v\ud800"}}})", false,
       R"("invalid args `values` for command `fill`: member \"a\": expected a string of Unicode text, found a string holding a lone UTF-16 surrogate")"},
      {R"({"id":1,"cmd":"ma\ud800ke","args":{"name":"n","template":"t"}})", false,
       "\"Command ma\xEF\xBF\xBDke not found\""},
      // A member no command reads is ignored, as any other would be.
      {R"({"id":1,"cmd":"make","args":{"name":"n","template":"t","extra":"\ud800"}})", true, R"("n/t")"},
      // A whole pair, and an escaped backslash before "ud800", are text.
      {R"({"id":1,"cmd":"make","args":{"name":"\ud83d\ude00","template":"\\ud800"}})", true,
       "\"\xF0\x9F\x98\x80/\\\\ud800\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    commands::CommandDispatcher dispatcher(1);
    dispatcher.add("make", commands::Runs::kOnCaller,
                   std::tuple{commands::StringArg{"name"}, commands::StringArg{"template"}},
                   [](const std::string& name, const std::string& text) -> std::expected<Json, commands::PlainError> {
                     return Json(name + "/" + text);
                   });
    dispatcher.add("fill", commands::Runs::kOnCaller, std::tuple{commands::StringMapArg{"values"}},
                   [](const commands::StringMapArg::Value&) -> std::expected<Json, commands::PlainError> {
                     return Json(nullptr);
                   });
    fakes::FakeEventLoop loop;
    fakes::FakePageChannel page;
    PageBridge bridge(dispatcher, loop, [](const AppNotice&) { ADD_FAILURE() << "an answerable request was logged"; });
    bridge.attach(&page);
    bridge.on_message(c.message);
    loop.run_pending();
    ASSERT_EQ(page.settled.size(), 1u);
    EXPECT_EQ(page.settled[0].id, 1);
    EXPECT_EQ(page.settled[0].ok, c.ok);
    EXPECT_EQ(page.settled[0].value, c.value);
  }
}

// The page decides how deep its message nests. A million levels (2 MB of
// brackets) cost the request nothing but its answer, wherever they sit: the
// reader, the lone-surrogate re-reading, a worker's copy of the arguments and
// every wipe walk them without a stack frame per level.
TEST(PageBridgeTest, AMessageNestedAMillionDeepIsAnsweredAndTheBridgeGoesOn) {
  constexpr std::size_t kDepth = 1'000'000;
  const auto arrays = [](std::string_view inner) {
    return std::string(kDepth, '[') + std::string(inner) + std::string(kDepth, ']');
  };
  const auto objects = [](std::string_view name, std::string_view inner) {
    std::string text;
    const std::string open = "{\"" + std::string(name) + "\":";
    text.reserve(kDepth * (open.size() + 1) + inner.size());
    for (std::size_t i = 0; i < kDepth; ++i) text += open;
    text += inner;
    text.append(kDepth, '}');
    return text;
  };
  const std::string refused_name = R"("invalid args `name` for command `{}`: expected a string, found an array")";
  const std::string refused_lone =
      R"("invalid args `name` for command `{}`: expected a string of Unicode text, found a string holding a lone UTF-16 surrogate")";
  const std::string no_id = "a request from the frontend cannot be answered: the message has no positive integer `id`";
  struct Case {
    const char* where;
    std::string message;  // "CMD" stands for the command's name
    std::optional<std::string> answer;  // {} stands for the command's name; none: nobody to answer
    std::string notice;
  };
  const Case cases[] = {
      {"in an argument", R"({"id":1,"cmd":"CMD","args":{"name":)" + arrays("\"x\"") + R"(,"template":"t"}})",
       refused_name, ""},
      {"in an unread argument", R"({"id":1,"cmd":"CMD","args":{"name":"n","template":"t","extra":)" + arrays("1") + "}}",
       R"("n/t")", ""},
      {"in an unread member of the message", R"({"id":1,"cmd":"CMD","args":{"name":"n","template":"t"},"x":)" +
                                                 arrays("{}") + "}",
       R"("n/t")", ""},
      {"in objects", R"({"id":1,"cmd":"CMD","args":{"name":"n","template":"t","extra":)" + objects("a", "null") + "}}",
       R"("n/t")", ""},
      // A lone surrogate sends the message through the second reading.
      {"with a lone surrogate at the bottom",
       R"({"id":1,"cmd":"CMD","args":{"name":"n","template":"t","extra":)" + arrays(R"("\ud800")") + "}}", R"("n/t")",
       ""},
      {"with lone surrogates in its member names",
       R"({"id":1,"cmd":"CMD","args":{"name":"n","template":"t","extra":)" + objects(R"(\udc00)", "1") + "}}",
       R"("n/t")", ""},
      {"beside an argument holding a lone surrogate",
       R"({"id":1,"cmd":"CMD","args":{"name":"\ud800","template":"t","extra":)" + arrays("2") + "}}", refused_lone, ""},
      {"in the id", R"({"id":)" + arrays("1") + R"(,"cmd":"CMD","args":{"name":"n","template":"t"}})", std::nullopt,
       no_id},
      {"in the id, with a lone surrogate", R"({"id":)" + arrays(R"("\ud800")") + R"(,"cmd":"CMD"})", std::nullopt, no_id},
      {"as the whole message", arrays("{}"), std::nullopt,
       "a request from the frontend cannot be answered: the message is not a JSON object"},
      {"cut short", std::string(kDepth, '['), std::nullopt,
       fmt::format("a request from the frontend cannot be answered: the message is not JSON (the reader stopped at "
                   "byte {})",
                   kDepth + 1)},
  };
  auto named = [](std::string text, std::string_view command) {
    if (auto at = text.find(R"("CMD")"); at != std::string::npos) text.replace(at + 1, 3, command);
    return text;
  };
  // "make" answers on the bridge's thread, "make_later" from a worker, which
  // keeps a copy of the arguments of its own.
  for (const std::string_view command : {"make", "make_later"}) {
    commands::CommandDispatcher dispatcher(1);
    auto make = [](const std::string& name, const std::string& text) -> std::expected<Json, commands::PlainError> {
      return Json(name + "/" + text);
    };
    const std::tuple declared{commands::StringArg{"name"}, commands::StringArg{"template"}};
    dispatcher.add("make", commands::Runs::kOnCaller, declared, make);
    dispatcher.add("make_later", commands::Runs::kOnWorker, declared, make);
    fakes::FakeEventLoop loop;
    fakes::FakePageChannel page;
    std::vector<std::string> notices;
    PageBridge bridge(dispatcher, loop, [&](const AppNotice& notice) { notices.push_back(notice.message()); });
    bridge.attach(&page);
    // A worker's answer comes when it comes: the main loop runs until it is in.
    auto settle = [&](std::size_t answers) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (loop.run_pending(), page.settled.size() < answers && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}, {}", command, c.where));
      page.settled.clear();
      notices.clear();
      bridge.on_message(named(c.message, command));
      settle(c.answer ? 1 : 0);
      if (c.answer) {
        ASSERT_EQ(page.settled.size(), 1u);
        EXPECT_EQ(page.settled[0].id, 1);
        EXPECT_EQ(page.settled[0].value, fmt::format(fmt::runtime(*c.answer), command));
        EXPECT_TRUE(notices.empty());
      } else {
        EXPECT_TRUE(page.settled.empty());
        EXPECT_EQ(notices, std::vector<std::string>{c.notice});
      }
      // And the next request is answered as ever.
      bridge.on_message(named(R"({"id":2,"cmd":"CMD","args":{"name":"a","template":"b"}})", command));
      settle(page.settled.size() + 1);
      ASSERT_FALSE(page.settled.empty());
      EXPECT_EQ(page.settled.back().id, 2);
      EXPECT_EQ(page.settled.back().value, R"("a/b")");
    }
  }
}

TEST(PageBridgeTest, AMessageWhoseIdCannotBeReadIsLoggedWithoutItsText) {
  BridgeFixture f;
  f.post(R"({"cmd":"test_and_save_openai_key","args":{"key":"sk-secret\ud800"}})");
  f.post(R"({"id":1,"cmd":"test_and_save_openai_key","args":{"key":"sk-secret")");
  EXPECT_TRUE(f.page.settled.empty());
  ASSERT_EQ(f.notices.size(), 2u);
  EXPECT_EQ(f.notices[0], "a request from the frontend cannot be answered: the message has no positive integer `id`");
  EXPECT_EQ(f.notices[1].find("sk-secret"), std::string::npos) << f.notices[1];
}

TEST(PageBridgeTest, EventsReachOnlyListenedNamesUntilUnlistened) {
  BridgeFixture f;
  ASSERT_TRUE(f.bridge.emit("history://entry-added", Json{{"id", 1}}).has_value());
  f.loop.run_pending();
  EXPECT_TRUE(f.page.delivered.empty());  // Nobody listens yet.

  f.post(R"({"id":1,"cmd":"__listen","args":{"event":"history://entry-added"}})");
  f.post(R"({"id":2,"cmd":"__listen","args":{"event":"history://entry-added"}})");
  ASSERT_EQ(f.page.settled.size(), 2u);
  EXPECT_NE(f.page.settled[0].value, f.page.settled[1].value);  // Distinct listener ids.

  ASSERT_TRUE(f.bridge.emit("history://entry-added", Json{{"id", 2}}).has_value());
  ASSERT_TRUE(f.bridge.emit("history://entries-removed", Json::array({3})).has_value());
  f.loop.run_pending();
  ASSERT_EQ(f.page.delivered.size(), 1u);  // One call; the page fans out to its handlers.
  EXPECT_EQ(f.page.delivered[0].name, R"("history://entry-added")");
  EXPECT_EQ(f.page.delivered[0].payload, R"({"id":2})");

  for (const std::string& listener : {f.page.settled[0].value, f.page.settled[1].value}) {
    f.post(R"({"id":3,"cmd":"__unlisten","args":{"event":"history://entry-added","id":)" + listener + "}}");
  }
  ASSERT_TRUE(f.bridge.emit("history://entry-added", Json{{"id", 3}}).has_value());
  f.loop.run_pending();
  EXPECT_EQ(f.page.delivered.size(), 1u);
}

TEST(PageBridgeTest, ANewPageLoadForgetsListenersAndLateAnswers) {
  BridgeFixture f;
  f.post(R"({"id":1,"cmd":"__listen","args":{"event":"e"}})");
  f.post(R"({"id":2,"cmd":"later","args":{}})");
  f.bridge.page_loading();
  f.commands.held[0](Json("stale"));
  ASSERT_TRUE(f.bridge.emit("e", Json(nullptr)).has_value());
  f.loop.run_pending();
  EXPECT_EQ(f.page.settled.size(), 1u);  // Only the listen answer from before the load.
  EXPECT_TRUE(f.page.delivered.empty());
}

TEST(PageBridgeTest, EmitFromManyThreadsAndInvalidUtf8) {
  BridgeFixture f;
  f.post(R"({"id":1,"cmd":"__listen","args":{"event":"e"}})");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&f, t] {
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(f.bridge.emit("e", Json{{"n", t * 100 + i}}).has_value());
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(f.bridge.emit("e", Json(std::string("bad \xff byte"))).has_value());
  f.loop.run_pending();
  ASSERT_EQ(f.page.delivered.size(), 201u);
  EXPECT_EQ(f.page.batches, std::vector<std::size_t>{201});  // All queued before the main thread ran: one script.
  EXPECT_EQ(f.page.delivered.back().payload, "\"bad \xEF\xBF\xBD byte\"");
  // The main thread gets them in the order of their numbers, whichever thread sent them.
  for (std::size_t i = 0; i < f.page.delivered.size(); ++i) EXPECT_EQ(f.page.delivered[i].seq, i + 1);
}

// An answer's mark is the number of the last event sent before its request
// arrived, whenever the answer itself comes back.
TEST(PageBridgeTest, AnswersCarryTheMarkOfTheirRequest) {
  BridgeFixture f;
  f.post(R"({"id":1,"cmd":"__listen","args":{"event":"e"}})");
  EXPECT_EQ(f.page.settled.back().mark, 0u);
  ASSERT_TRUE(f.bridge.emit("e", Json(1)).has_value());
  ASSERT_TRUE(f.bridge.emit("other", Json(2)).has_value());  // Numbered too, though nobody listens.
  f.post(R"({"id":2,"cmd":"later","args":{}})");
  ASSERT_TRUE(f.bridge.emit("e", Json(3)).has_value());
  f.loop.run_pending();
  f.commands.held[0](Json("late"));
  f.loop.run_pending();
  f.post(R"({"id":3,"cmd":"echo","args":{}})");
  ASSERT_EQ(f.page.settled.size(), 3u);
  EXPECT_EQ(f.page.settled[1].id, 2);
  EXPECT_EQ(f.page.settled[1].mark, 2u);
  EXPECT_EQ(f.page.settled[2].mark, 3u);
  ASSERT_EQ(f.page.delivered.size(), 2u);
  EXPECT_EQ(f.page.delivered[0].seq, 1u);
  EXPECT_EQ(f.page.delivered[1].seq, 3u);
}

// The race a listing page meets: captures are saved and sent from other
// threads while the list is read. Every event up to the answer's mark was
// saved before the read began, so applying the events after the mark to the
// list loses none and, since each event states its entry anew, the few that
// the list already holds change nothing.
TEST(PageBridgeTest, TheMarkNeverCoversAnEventSavedAfterTheRead) {
  struct Listing final : public CommandHandler {
    std::atomic<std::uint64_t> saved{0};
    std::vector<std::uint64_t> read;  // rows seen by each "list", main thread only
    void handle(std::string_view, const Json&, ReplyFn reply) override {
      read.push_back(saved.load());
      reply(Json(nullptr));
    }
  };
  Listing commands;
  fakes::FakeEventLoop loop;
  fakes::FakePageChannel page;
  PageBridge bridge(commands, loop);
  bridge.attach(&page);
  std::atomic<bool> done{false};
  std::vector<std::thread> savers;
  for (int t = 0; t < 2; ++t) {
    savers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        commands.saved.fetch_add(1);  // the row is committed, then its event goes out
        ASSERT_TRUE(bridge.emit("e", Json(i)).has_value());
      }
    });
  }
  std::thread done_when_saved([&] {
    for (auto& s : savers) s.join();
    done = true;
  });
  for (int id = 1; !done.load() || id < 50; ++id) {
    bridge.on_message(R"({"id":)" + std::to_string(id) + R"(,"cmd":"list","args":{}})");
    loop.run_pending();
  }
  done_when_saved.join();
  ASSERT_EQ(page.settled.size(), commands.read.size());
  for (std::size_t i = 0; i < page.settled.size(); ++i) EXPECT_LE(page.settled[i].mark, commands.read[i]);
}

TEST(PageBridgeTest, EmitFailsOnceTheLoopHasEnded) {
  BridgeFixture f;
  f.loop.stop_accepting();
  auto result = f.bridge.emit("e", Json(1));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the event loop has ended");
}

TEST(PageBridgeTest, AnswersAfterTheBridgeIsGoneAreDropped) {
  fakes::FakeEventLoop loop;
  fakes::FakePageChannel page;
  ScriptedCommands commands;
  {
    PageBridge bridge(commands, loop);
    bridge.attach(&page);
    bridge.on_message(R"({"id":1,"cmd":"later","args":{}})");
  }
  commands.held[0](Json(1));
  loop.run_pending();
  EXPECT_TRUE(page.settled.empty());
}

}  // namespace
}  // namespace qv
