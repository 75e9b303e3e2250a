// The Unix single-instance guard: hand-over to the running instance, takeover
// of a socket left by a killed one, and the checks on its folder.
#include "platform/linux/single_instance.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "platform/gtk_test_support.h"

namespace qv::linux_shell {
namespace {

using Role = SingleInstancePort::Role;

// A later start from another thread: it blocks until the running instance,
// served by this thread's main loop, acknowledges it.
ShellResult<Role> start_again(const std::string& id, const SecondStart& self) {
  // Starts as an error, so no caller can mistake a result that was never assigned for a successful
  // claim.
  ShellResult<Role> role = std::unexpected(ShellError{"not run"});
  bool done = false;
  std::thread later([&] {
    UnixSingleInstance second(id);
    role = second.claim(self, [](const SecondStart&) { ADD_FAILURE() << "a handed-over start never listens"; });
    done = true;
  });
  // The spin has to come before the join: joining at once would stop the loop that acknowledges
  // the hand-over, and both threads would wait for each other.
  testing_support::spin_until([&] { return done; }, std::chrono::seconds(15));
  later.join();
  return role;
}

TEST(SingleInstanceAdapterTest, LaterStartHandsItsArgumentsToTheRunningInstance) {
  // The identifier becomes part of the lock and socket file names, so a unique one keeps this test
  // away from other instances.
  const std::string id = testing_support::unique_identifier("si");
  std::vector<SecondStart> received;
  UnixSingleInstance first(id);
  auto role = first.claim({{"quorvik"}, "/"}, [&](const SecondStart& start) { received.push_back(start); });
  ASSERT_TRUE(role.has_value()) << role.error().message;
  EXPECT_EQ(*role, Role::kPrimary);

  // The third start is the hard one. Its empty argument must survive a format that separates
  // strings with NULs, its newline must not split anything, and its 70000 bytes exceed 64 KiB, so
  // a reader that stopped there would lose the tail.
  const SecondStart cases[] = {
      {{"/usr/bin/quorvik"}, "/home/u"},
      {{"/usr/bin/quorvik", "--autostart"}, "/"},
      {{"quorvik", "", "two words", "ünïcode\nline", std::string(70000, 'x')}, "/tmp/with space"},
  };
  for (const SecondStart& start : cases) {
    auto later = start_again(id, start);
    ASSERT_TRUE(later.has_value()) << later.error().message;
    EXPECT_EQ(*later, Role::kHandedOver);
  }
  // Three later starts give three entries: the primary's own claim is not reported to its own
  // handler. Each start ends before the next begins, so the order matches too.
  ASSERT_EQ(received.size(), std::size(cases));
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].args, cases[i].args);
    EXPECT_EQ(received[i].cwd, cases[i].cwd);
  }
}

TEST(SingleInstanceAdapterTest, SocketLeftByAKilledInstanceIsTakenOver) {
  const std::string id = testing_support::unique_identifier("stale");
  auto paths = instance_paths(id);
  ASSERT_TRUE(paths.has_value());
  // What kill -9 leaves: a bound socket file nobody listens on, and no lock held.
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, paths->socket.c_str());
  // Binding creates the socket file. Without a listen() call, anyone who connects to it is
  // refused.
  ASSERT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing the descriptor does not remove the file, so the path stays occupied and a plain bind()
  // there would fail.
  fd.reset();

  int handled = 0;
  UnixSingleInstance fresh(id);
  auto role = fresh.claim({{"quorvik"}, "/"}, [&](const SecondStart&) { ++handled; });
  ASSERT_TRUE(role.has_value()) << role.error().message;
  EXPECT_EQ(*role, Role::kPrimary);
  // The role alone does not prove the takeover. This start has to reach the new listener through
  // the same path, and it accounts for the single handled call.
  auto later = start_again(id, {{"quorvik"}, "/"});
  ASSERT_TRUE(later.has_value()) << later.error().message;
  EXPECT_EQ(handled, 1);
}

// A start that is still sending when the running instance's guard goes (the
// program ends): its connection goes with the guard, unanswered, and the
// rest of its request reaches nobody.
TEST(SingleInstanceAdapterTest, ConnectionStillOpenEndsWithItsListener) {
  const std::string id = testing_support::unique_identifier("gone");
  int handled = 0;
  // Held by pointer so that the guard can be destroyed in mid-test, while the client's connection
  // is still open.
  auto first = std::make_unique<UnixSingleInstance>(id);
  auto role = first->claim({{"quorvik"}, "/"}, [&](const SecondStart&) { ++handled; });
  ASSERT_TRUE(role.has_value()) << role.error().message;
  auto paths = instance_paths(id);
  ASSERT_TRUE(paths.has_value());

  UniqueFd client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, paths->socket.c_str());
  ASSERT_EQ(connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The length is given because the text holds a NUL: 7 bytes of folder, the NUL and 4 bytes of
  // argument make 12. Without it the view would end after the folder.
  const std::string_view part("/home/u\0quor", 12);
  ASSERT_EQ(send(client.get(), part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
  // Nothing left unread on the instance's side: it has accepted the start and read its first part.
  auto unread = [&] {
    // SIOCOUTQ tells how much of what was sent the peer has not read yet. A failed call yields -1,
    // so it can never pass for an empty queue.
    int bytes = -1;
    return ioctl(client.get(), SIOCOUTQ, &bytes) == 0 ? bytes : -1;
  };
  // Without this wait the guard could go before it had accepted anything, and the test would not
  // cover a half-read request.
  ASSERT_TRUE(testing_support::spin_until([&] { return unread() == 0; }, std::chrono::seconds(15)));

  // At this point the instance holds the folder and "quor". If the connection outlived the guard,
  // "vik" and its NUL would complete the argument and a whole start could be delivered.
  first.reset();
  // The rest, with the closing NUL; refused once the connection is gone.
  (void)send(client.get(), "vik", 4, MSG_NOSIGNAL);
  // Marks the end of the request, so a surviving reader would have no reason to wait for more
  // before answering.
  shutdown(client.get(), SHUT_WR);
  std::string reply;
  bool ended = false;
  ASSERT_TRUE(testing_support::spin_until(
      [&] {
        pollfd waiting{client.get(), POLLIN, 0};
        // A zero timeout keeps the check from blocking, so the spin can go on between tries.
        if (poll(&waiting, 1, 0) <= 0) return false;
        char buffer[16];
        const ssize_t n = recv(client.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
        // Zero is an orderly close and a negative result, such as a reset, counts as an end too.
        // Bytes received earlier stay in the reply, where an unwanted acknowledgement would show.
        ended = n <= 0;
        return ended;
      },
      std::chrono::seconds(15)));
  EXPECT_EQ(reply, "");
  EXPECT_EQ(handled, 0);
}

TEST(SingleInstanceAdapterTest, RuntimeFolderMustBePrivateToThisUser) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv below may invalidate the pointer from getenv. After that the pointer
  // only tells whether the variable was set.
  const std::string keep = saved != nullptr ? saved : "";
  const std::filesystem::path base = std::filesystem::temp_directory_path() / testing_support::unique_identifier("rt");
  std::filesystem::create_directories(base);
  // Set explicitly, since the mode of a newly created folder depends on the umask.
  chmod(base.c_str(), 0755);

  struct Case {
    const char* name;
    std::string runtime;
    bool uses_runtime;
  };
  const std::string private_dir = (base / "private").string();
  std::filesystem::create_directories(private_dir);
  chmod(private_dir.c_str(), 0700);
  const Case cases[] = {
      {"Private", private_dir, true},
      {"OpenToOthers", base.string(), false},
      {"Relative", "relative/run", false},
      {"Missing", (base / "missing").string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
    auto paths = instance_paths("com.quorvik.app");
    ASSERT_TRUE(paths.has_value()) << paths.error().message;
    // A rejected folder leads to the per-user fallback: for user id 1000 that is
    // /tmp/quorvik-1000.
    const std::string expected_dir = c.uses_runtime ? c.runtime : "/tmp/quorvik-" + std::to_string(getuid());
    EXPECT_EQ(paths->dir, expected_dir);
    EXPECT_EQ(paths->lock, expected_dir + "/com.quorvik.app-sim.lock");
    EXPECT_EQ(paths->socket, expected_dir + "/com.quorvik.app-sic.sock");
    struct stat st {};
    // The stat succeeds only if the folder exists, so the fallback must be in place by the time
    // the paths are returned.
    ASSERT_EQ(stat(paths->dir.c_str(), &st), 0);
    // The mask keeps the bits of group and others: 0700 gives 0, while 0755 would give 055.
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
  // Unset and empty are different states, so a variable that was absent is removed again instead
  // of being set to "".
  if (saved != nullptr) {
    setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace qv::linux_shell
