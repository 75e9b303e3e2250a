// The owners of descriptors and C handles: each releases exactly once, and
// moving or handing one on never closes what the new owner holds.
#include <gtest/gtest.h>

#include <utility>

#include "base/unique_handle.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"
#endif

namespace qv {
namespace {

int g_released = 0;
void release_counted(int* handle) {
  ++g_released;
  *handle = -1;
}

TEST(UniqueHandleTest, ReleasesOnceAndNeverANullHandle) {
  g_released = 0;
  int first = 1;
  int second = 2;
  {
    UniqueHandle<int, release_counted> owner(&first);
    UniqueHandle<int, release_counted> none;
    UniqueHandle<int, release_counted> moved = std::move(owner);
    moved.reset(&second);  // releases the first
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, 2);
  }
  EXPECT_EQ(g_released, 2);
  EXPECT_EQ(second, -1);
  static_assert(sizeof(UniqueHandle<int, release_counted>) == sizeof(int*), "no stored function pointer");
}

#ifndef _WIN32
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

int open_null() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFdTest, ClosesWhatItHoldsAndNothingElse) {
  int raw_a = -1;
  int raw_b = -1;
  {
    UniqueFd a(open_null());
    UniqueFd b(open_null());
    raw_a = a.get();
    raw_b = b.get();
    ASSERT_TRUE(a && b);

    a = std::move(b);  // closes a's own, takes b's
    EXPECT_FALSE(is_open(raw_a));
    EXPECT_TRUE(is_open(raw_b));
    EXPECT_EQ(a.get(), raw_b);
    EXPECT_FALSE(b);

    auto& same = a;
    a = std::move(same);  // moving into itself keeps it
    EXPECT_TRUE(is_open(raw_b));
  }
  EXPECT_FALSE(is_open(raw_b));
}

TEST(UniqueFdTest, ReleaseHandsOnAndCloseReportsFailure) {
  UniqueFd fd(open_null());
  const int raw = fd.release();
  EXPECT_FALSE(fd);
  fd.reset();  // holds nothing: closes nothing
  EXPECT_TRUE(is_open(raw));

  UniqueFd again(raw);
  EXPECT_TRUE(again.close());
  EXPECT_FALSE(again);
  EXPECT_FALSE(is_open(raw));

  UniqueFd stale(raw);  // already closed elsewhere
  errno = 0;
  EXPECT_FALSE(stale.close());
  EXPECT_EQ(errno, EBADF);
}
#endif

}  // namespace
}  // namespace qv
