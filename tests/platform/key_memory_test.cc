// The OpenAI key leaves no copy in the program's memory once the key commands
// have ended: a refused key, a saved key, an AI action that used it and the
// clear are run through the page bridge, the dispatcher, libcurl over loopback
// TLS and the session's real keyring, and after each of them every readable
// mapping of this process is searched for any 16 bytes in a row of a key.
//
// The web view's copies (the page's script values, in the web process and in
// the web engine's own heap) are out of the program's reach and not part of
// this process's test. The server runs in a child process, so what it receives
// is not in the memory searched here.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/linux/http_curl.h"
#include "ai/loopback_https.h"
#include "ai/openai.h"
#include "base/secret_memory.h"
#include "commands/command_layer.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_shell.h"
#include "platform/linux/credential_secret.h"
#include "platform/page_bridge.h"
#include "storage/history.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kKeyChars = 164;  // "sk-proj-" and 156 more, like a project key

// Memory of its own mapping, skipped by the search: the keys this test knows
// and the search's read buffer live here and nowhere else.
class PrivateMapping {
 public:
  explicit PrivateMapping(std::size_t size)
      : size_(size),
        data_(static_cast<std::byte*>(
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {}
  ~PrivateMapping() {
    wipe_bytes({data_, size_});
    munmap(data_, size_);
  }
  PrivateMapping(const PrivateMapping&) = delete;
  PrivateMapping& operator=(const PrivateMapping&) = delete;

  std::byte* data() const { return data_; }
  bool holds(std::uintptr_t address) const {
    const auto start = reinterpret_cast<std::uintptr_t>(data_);
    return address >= start && address < start + size_;
  }

 private:
  std::size_t size_;
  std::byte* data_;
};

// The keys, made at run time so that no literal of the test matches, each as
// UTF-8 and as UTF-16LE.
struct Keys {
  PrivateMapping page{4096};
  std::span<std::byte> saved_utf8{page.data(), kKeyChars};
  std::span<std::byte> refused_utf8{page.data() + 256, kKeyChars};
  std::span<std::byte> saved_utf16{page.data() + 512, 2 * kKeyChars};
  std::span<std::byte> refused_utf16{page.data() + 1024, 2 * kKeyChars};

  Keys() {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    for (auto key : {saved_utf8, refused_utf8}) {
      std::memcpy(key.data(), "sk-proj-", 8);
      for (std::size_t i = 8; i < kKeyChars; ++i) key[i] = static_cast<std::byte>(kAlphabet[pick(seed)]);
    }
    for (std::size_t i = 0; i < kKeyChars; ++i) {
      saved_utf16[2 * i] = saved_utf8[i];
      refused_utf16[2 * i] = refused_utf8[i];
    }
  }
  static std::string_view text(std::span<const std::byte> key) {
    return {reinterpret_cast<const char*>(key.data()), key.size()};
  }
};

struct Found {
  std::string what;
  std::uintptr_t address;
  std::string mapping;  // its line of /proc/self/maps, and what it is
  std::string around;   // the bytes before and after, printable
};

// The bytes around a hit, for the failure message: up to 48 before and after,
// printable ASCII as itself and the rest as \xNN.
std::string bytes_around(std::span<const std::byte> bytes, std::size_t at, std::size_t length) {
  constexpr std::size_t kSide = 48;
  auto show = [](std::span<const std::byte> part) {
    std::string out;
    for (std::byte b : part) {
      const auto c = static_cast<unsigned char>(b);
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        out += static_cast<char>(c);
      } else {
        static constexpr char kHex[] = "0123456789abcdef";
        out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      }
    }
    return out;
  };
  const std::size_t from = at > kSide ? at - kSide : 0;
  const std::size_t to = std::min(bytes.size(), at + length + kSide);
  return show(bytes.subspan(from, at - from)) + " [" + std::to_string(length) + " bytes found] " +
         show(bytes.subspan(at + length, to - at - length));
}

// One line of /proc/self/maps.
struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::string modes;
  std::string name;  // empty for anonymous memory
  std::string line;
};

std::vector<Mapping> own_mappings() {
  std::vector<Mapping> all;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, offset, device, inode;
    Mapping mapping;
    fields >> range >> mapping.modes >> offset >> device >> inode;
    std::getline(fields >> std::ws, mapping.name);
    mapping.start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    mapping.end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    mapping.line = line.substr(0, line.find_last_not_of(' ') + 1);
    all.push_back(std::move(mapping));
  }
  return all;
}

// The thread whose stack pointer lies in [start, end), told by the
// /proc/self/task/*/syscall of each thread waiting in a system call ("number
// arguments... sp pc"); empty when no waiting thread's does.
std::string thread_with_stack_in(std::uintptr_t start, std::uintptr_t end) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream syscall(task.path() / "syscall");
    std::vector<std::string> fields;
    for (std::string field; syscall >> field;) fields.push_back(field);
    if (fields.size() < 3 || fields[0] == "running") continue;
    const std::uintptr_t sp = std::stoull(fields[fields.size() - 2], nullptr, 16);
    if (sp < start || sp >= end) continue;
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    return "thread " + task.path().filename().string() + " (" + name + ")";
  }
  return {};
}

// What an anonymous mapping is, as far as its neighbours and the threads tell:
// glibc starts a thread arena's heap at a multiple of 64 MiB and keeps its
// unused reserve, inaccessible, just above it, and puts a guard page just below
// a thread's stack.
std::string kind_of_mapping(const std::vector<Mapping>& all, std::size_t i) {
  constexpr std::uintptr_t kArenaAlignment = std::uintptr_t{64} << 20;
  const Mapping& m = all[i];
  if (!m.name.empty()) return {};
  if (std::string thread = thread_with_stack_in(m.start, m.end); !thread.empty()) return "the stack of " + thread;
  auto inaccessible = [](const Mapping& other) { return other.modes.starts_with("---"); };
  if (m.start % kArenaAlignment == 0 && i + 1 < all.size() && all[i + 1].start == m.end && inaccessible(all[i + 1])) {
    return "a thread's malloc arena (its reserve lies above it)";
  }
  if (i > 0 && all[i - 1].end == m.start && inaccessible(all[i - 1])) {
    return "a thread's stack (a guard page lies below it)";
  }
  return "anonymous memory";
}

// The pieces searched for: every 16 bytes in a row of a key, as UTF-8 and as
// UTF-16LE. A freed block keeps what the allocator did not write over, so a
// buffer outgrown while the key was read in holds a piece of it, not all of it.
constexpr std::size_t kPiece = 16;

struct Needle {
  std::string what;
  std::span<const std::byte> bytes;  // the whole key in one encoding
};

// Which 4-byte starts begin some piece, as bits hashed from those 4 bytes: most
// places in memory are passed over with one look-up. It lives in its own
// mapping, which the search skips: it is made of the keys' bytes.
class PieceStarts {
 public:
  explicit PieceStarts(const std::vector<Needle>& needles) {
    for (const Needle& needle : needles) {
      for (std::size_t at = 0; at + kPiece <= needle.bytes.size(); ++at) set(hash(&needle.bytes[at]));
    }
  }
  bool may_start(const std::byte* bytes) const { return test(hash(bytes)); }
  const PrivateMapping& mapping() const { return bits_; }

 private:
  static constexpr std::size_t kBits = std::size_t{1} << 20;
  static std::uint32_t hash(const std::byte* bytes) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return (word * 2654435761u) >> 12;  // the top 20 bits
  }
  void set(std::uint32_t bit) { bits_.data()[bit / 8] |= std::byte{1} << (bit % 8); }
  bool test(std::uint32_t bit) const {
    return (bits_.data()[bit / 8] & (std::byte{1} << (bit % 8))) != std::byte{0};
  }
  PrivateMapping bits_{kBits / 8};
};

// Every place in this process's readable memory, outside the skipped mappings
// (and the main thread's stack unless asked), that holds a piece of one of the
// needles: each run of a key's bytes found is reported once, as long as it
// goes on.
std::vector<Found> search_own_memory(const std::vector<Needle>& needles,
                                     const std::vector<const PrivateMapping*>& skipped, bool with_main_stack) {
  constexpr std::size_t kChunk = 1 << 20;
  constexpr std::size_t kOverlap = 1024;  // longer than any key
  PrivateMapping buffer(kChunk + kOverlap);
  const PieceStarts starts(needles);
  std::vector<Found> found;
  const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) return {{"/proc/self/mem cannot be opened", 0, {}, {}}};
  const std::vector<Mapping> mappings = own_mappings();
  for (std::size_t m = 0; m < mappings.size(); ++m) {
    const auto& [start, end, modes, name, line] = mappings[m];
    if (modes.empty() || modes[0] != 'r' || name == "[vvar]" || name == "[vsyscall]") continue;
    bool skip = starts.mapping().holds(start) || buffer.holds(start) || (!with_main_stack && name == "[stack]");
    for (const PrivateMapping* mapping : skipped) skip = skip || mapping->holds(start);
    if (skip) continue;
    // Chunks overlap by kOverlap bytes, so a run across a chunk border is
    // found once, in the chunk where it starts.
    std::uintptr_t skip_to = start;  // the end of the last run reported
    for (std::uintptr_t at = start; at < end; at += kChunk) {
      const std::size_t want = std::min<std::uintptr_t>(kChunk + kOverlap, end - at);
      const ssize_t got = pread(mem, buffer.data(), want, static_cast<off_t>(at));
      if (got <= 0) break;
      const std::span<const std::byte> bytes(buffer.data(), static_cast<std::size_t>(got));
      for (std::size_t i = 0; i + kPiece <= bytes.size() && i < kChunk; ++i) {
        if (at + i < skip_to || !starts.may_start(&bytes[i])) continue;
        for (const auto& [what, key] : needles) {
          std::size_t from = 0;
          while (from + kPiece <= key.size() && std::memcmp(&bytes[i], &key[from], kPiece) != 0) ++from;
          if (from + kPiece > key.size()) continue;
          std::size_t length = kPiece;
          while (from + length < key.size() && i + length < bytes.size() && bytes[i + length] == key[from + length]) {
            ++length;
          }
          const std::string kind = kind_of_mapping(mappings, m);
          found.push_back({std::to_string(length) + " bytes of " + what + " (from its byte " + std::to_string(from) +
                               ")",
                           at + i, line + (kind.empty() ? "" : ", " + kind), bytes_around(bytes, i, length)});
          skip_to = at + i + length;
          break;
        }
      }
    }
  }
  close(mem);
  return found;
}

// The OpenAI API in a child process: /v1/models refuses the refused key and
// accepts any other; a chat request gets one answer.
class ChildApi {
 public:
  explicit ChildApi(std::string refused_bearer) {
    int to_parent[2];
    int to_child[2];
    if (pipe(to_parent) != 0 || pipe(to_child) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(to_parent[0]);
      close(to_child[1]);
      serve(refused_bearer, to_parent[1], to_child[0]);
    }
    close(to_parent[1]);
    close(to_child[0]);
    wipe(refused_bearer);
    stop_ = to_child[1];
    std::string said;
    char c = 0;
    while (read(to_parent[0], &c, 1) == 1 && c != '\n') said += c;
    close(to_parent[0]);
    const std::size_t space = said.find(' ');
    if (space == std::string::npos) return;
    base_url_ = said.substr(0, space);
    ca_bundle_ = said.substr(space + 1);
  }
  ~ChildApi() {
    if (pid_ <= 0) return;
    close(stop_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  ChildApi(const ChildApi&) = delete;
  ChildApi& operator=(const ChildApi&) = delete;

  const std::string& base_url() const { return base_url_; }
  const std::string& ca_bundle() const { return ca_bundle_; }

 private:
  [[noreturn]] static void serve(const std::string& refused_bearer, int to_parent, int stop) {
    {
      testing_support::LoopbackHttps server([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/v1/models") {
          response.status = request.get_header_value("Authorization") == refused_bearer ? 401 : 200;
          return;
        }
        response.set_content(R"({"choices":[{"message":{"content":"Better text."}}]})", "application/json");
      });
      const std::string said = server.base_url() + " " + server.ca_bundle().string() + "\n";
      (void)!write(to_parent, said.data(), said.size());
      char c = 0;
      while (read(stop, &c, 1) > 0) {
      }
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  int stop_ = -1;
  std::string base_url_;
  std::string ca_bundle_;
};

TEST(KeyMemoryTest, NoCopyOfTheKeyStaysAfterSaveUseAndClear) {
  Keys keys;
  // Forked before this process has any other thread.
  std::string refused_bearer = "Bearer ";
  refused_bearer.append(Keys::text(keys.refused_utf8));
  ChildApi api(std::move(refused_bearer));
  ASSERT_FALSE(api.base_url().empty()) << "the loopback server did not start";

  testing_support::TempFolder folder;
  auto storage = open_database(folder.file("quorvik.db"));
  ASSERT_TRUE(storage) << storage.error().message();
  auto port = std::make_shared<FakeClipboard>();
  auto clipboard = std::make_shared<ClipboardAccess>(port, [](std::chrono::milliseconds) {});
  fakes::FakeWindowHost windows;
  fakes::FakeLaunchAtLogin login;
  auto http = std::make_shared<linux_shell::CurlHttp>(std::filesystem::path(api.ca_bundle()));
  auto handler = commands::command_handler(commands::CommandContext{
      *storage, std::make_shared<PendingCopy>(), clipboard, SteadyClock::real(), windows, login,
      std::make_shared<linux_shell::SecretServiceCredentials>(),
      std::make_shared<const ai::OpenAiClient>(http, ai::OpenAiService{api.base_url()})});
  fakes::FakeEventLoop loop;
  fakes::FakePageChannel page;
  PageBridge bridge(*handler, loop);
  bridge.attach(&page);

  // Posts a request as the web view hands it over, and waits for its answer.
  std::int64_t next_id = 1;
  auto request = [&](std::string_view cmd, std::string_view args_before, std::string_view secret = {},
                     std::string_view args_after = {}) -> fakes::FakePageChannel::Settled {
    std::string message;
    // Room for all of it: a buffer that grows would leave a copy behind.
    message.reserve(512);
    message += R"({"id":)" + std::to_string(next_id) + R"(,"cmd":")" + std::string(cmd) + R"(","args":)";
    message += args_before;
    message += secret;
    message += args_after;
    message += "}";
    const std::size_t before = page.settled.size();
    bridge.on_message(message);
    // Our stand-in for the web view's copy, which its adapter wipes.
    wipe(message);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (page.settled.size() == before && std::chrono::steady_clock::now() < deadline) {
      if (loop.run_pending() == 0) std::this_thread::yield();
    }
    ++next_id;
    if (page.settled.size() == before) return {0, false, "no answer", 0};
    return page.settled.back();
  };

  const std::vector<Needle> needles = {{"the saved key as UTF-8", keys.saved_utf8},
                                       {"the refused key as UTF-8", keys.refused_utf8},
                                       {"the saved key as UTF-16", keys.saved_utf16},
                                       {"the refused key as UTF-16", keys.refused_utf16}};
  // After each command, not only the last: a freed block that still holds a
  // piece is soon reused, and what reuses it hides the piece from a later
  // look. The reports quote the bytes around a piece, so the first search that
  // finds one is the last. The main thread here is the web view's, whose
  // registers the message passes through (the web engine's copies and the
  // bridge's alike) and which nothing wipes; what a later call stores of them
  // on its stack is gone by the time the key is cleared, and only that last
  // search looks there.
  auto no_copy_after = [&](std::string_view after, bool with_main_stack = false) {
    const std::vector<Found> found = search_own_memory(needles, {&keys.page}, with_main_stack);
    for (const Found& f : found) {
      ADD_FAILURE() << f.what << " after " << after << ", at 0x" << std::hex << f.address << " in the mapping "
                    << f.mapping << "\n  bytes around it: " << f.around;
    }
    return found.empty();
  };

  auto refused = request("test_and_save_openai_key", R"({"key":" )", Keys::text(keys.refused_utf8), " \"}");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.value.find("invalidKey"), std::string::npos) << refused.value;
  if (!no_copy_after("the refused key")) return;

  auto saved = request("test_and_save_openai_key", R"({"key":"\n)", Keys::text(keys.saved_utf8), "\"}");
  EXPECT_TRUE(saved.ok) << saved.value;
  if (!no_copy_after("the save")) return;

  auto entry = save_entry(**storage, CapturedText{"some text to make better", to_local(SystemClock::real().now()), {}});
  ASSERT_TRUE(entry) << entry.error().message();
  auto used = request("apply_action", R"({"entryId":)" + std::to_string(entry->id) + R"(,"actionId":"improve-text"})");
  EXPECT_TRUE(used.ok) << used.value;
  EXPECT_EQ(used.value, "\"Better text.\"");
  if (!no_copy_after("the AI action")) return;

  auto cleared = request("clear_openai_key", "{}");
  EXPECT_TRUE(cleared.ok) << cleared.value;
  EXPECT_EQ(request("has_openai_key", "{}").value, "false");
  EXPECT_TRUE(no_copy_after("the clear", true));
}

}  // namespace
}  // namespace qv
