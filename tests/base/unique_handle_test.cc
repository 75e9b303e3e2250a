// The owners of descriptors and C handles: each releases exactly once, and
// moving or handing one on never closes what the new owner holds.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/unique_handle.h"
#include "base/unique_value.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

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

// A handle that is a number, released through a context it carries along, as
// a window goes through its connection.
struct Registry {
  std::vector<unsigned> released;
};
struct ReleaseInto {
  Registry* registry = nullptr;
  void operator()(unsigned id) const { registry->released.push_back(id); }
};
using Id = UniqueValue<unsigned, ReleaseInto>;

TEST(UniqueValueTest, ReleasesEachValueOnceThroughItsOwnDeleter) {
  Registry one;
  Registry other;
  {
    Id none;
    Id a(7, {&one});
    Id b(8, {&other});
    Id moved = std::move(a);  // the deleter travels with the value
    EXPECT_FALSE(a);
    EXPECT_EQ(moved.get(), 7u);

    b = std::move(moved);  // releases 8 into its own registry, takes 7 with one's deleter
    EXPECT_EQ(other.released, std::vector<unsigned>{8});
    EXPECT_TRUE(one.released.empty());

    auto& same = b;
    b = std::move(same);  // moving into itself keeps it
    EXPECT_TRUE(one.released.empty());

    b.reset(9);  // keeps the deleter
    EXPECT_EQ(one.released, std::vector<unsigned>{7});

    Id handed(10, {&one});
    EXPECT_EQ(handed.release(), 10u);  // handed on: never released here
  }
  EXPECT_EQ(one.released, (std::vector<unsigned>{7, 9}));
  EXPECT_EQ(other.released, std::vector<unsigned>{8});
}

// A release that comes back to its owner (a destroy notify clearing the id it
// was stored under) finds the owner empty and does not release again.
void release_reentrant(unsigned id);
using Reentrant = UniqueValue<unsigned, Deleter<release_reentrant>>;
Reentrant* g_reentered = nullptr;
std::vector<unsigned> g_seen_inside;
void release_reentrant(unsigned id) {
  g_seen_inside.push_back(id);
  g_seen_inside.push_back(g_reentered->get());
  if (g_seen_inside.size() < 8) g_reentered->reset();  // bounded, should the owner still hold it
}

TEST(UniqueValueTest, ForgetsTheValueBeforeReleasingIt) {
  static_assert(sizeof(Reentrant) == sizeof(unsigned), "an empty deleter costs nothing");
  g_seen_inside.clear();
  {
    Reentrant id(5);
    g_reentered = &id;
    id.reset();
    EXPECT_FALSE(id);
  }
  EXPECT_EQ(g_seen_inside, (std::vector<unsigned>{5, 0}));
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

// A negative value is no descriptor whichever it is: empty, and never closed
// (a close would fail with EBADF, which errno would show).
TEST(UniqueFdTest, EveryNegativeValueIsEmpty) {
  for (const int value : {-1, -2, -EBADF, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(value);
    errno = 0;
    {
      UniqueFd fd(value);
      EXPECT_FALSE(fd);
      EXPECT_EQ(fd.get(), -1);
    }
    EXPECT_EQ(errno, 0) << "closed when it went";

    UniqueFd held(open_null());
    const int raw = held.get();
    held.reset(value);  // closes the one it held, takes nothing
    EXPECT_FALSE(is_open(raw));
    EXPECT_FALSE(held);
    errno = 0;
    held.reset();
    EXPECT_EQ(errno, 0) << "closed on reset";
  }
}
#endif

}  // namespace
}  // namespace qv
