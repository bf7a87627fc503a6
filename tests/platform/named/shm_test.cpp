// Named shared memory: the creator's zero-filled area and its initialisation, the
// same bytes in another handle and another process, the size check of openers,
// and the reset of an area that only ended processes had.
#include <cerrno>
#include <cstring>

#include "NamedFixture.h"
#include "platform/SharedMemory.h"

using namespace vek::platform;

namespace {

// Checks that the first creator of an area gets zero-filled memory and runs the initialiser, while
// later callers with the same name share the bytes as they are. Sharing is shown by writing
// through one handle or process and reading through another. When the last process that had the
// area is gone, the next create has to start from zeros again.
class SharedMemoryTest : public NamedFixture {};

void MarkInit(void* base, uint64_t size, void* context) {
  auto* calls = static_cast<int*>(context);
  ++*calls;
  // Marks the last byte, which shows that the initialiser was given the full size; size must be at
  // least 1.
  static_cast<char*>(base)[size - 1] = 'I';
}

// Leaves the last skip_last bytes unexamined. With n = 8192 and skip_last = 1 it checks 0 to 8190
// and passes over the mark at 8191. Adding to i, and not subtracting from n, avoids wrapping below
// zero.
bool AllZero(const void* p, size_t n, size_t skip_last = 0) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i + skip_last < n; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

TEST_F(SharedMemoryTest, CreatorInitialisesOpenersShare) {
  const std::string name = Unique("area");
  int calls = 0;
  bool created = false;
  SharedMemory* a = shared_memory_create(name, 8192, &MarkInit, &calls, &created);
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(created);
  EXPECT_EQ(1, calls);
  EXPECT_EQ(8192u, shared_memory_size(a));
  auto* pa = static_cast<char*>(shared_memory_address(a));
  EXPECT_TRUE(AllZero(pa, 8192, 1));
  EXPECT_EQ('I', pa[8191]);

  // Asking for less than the area holds is allowed, and the initialiser must not run again over
  // shared data.
  SharedMemory* b = shared_memory_create(name, 4096, &MarkInit, &calls, &created);
  ASSERT_NE(nullptr, b);
  EXPECT_FALSE(created);
  EXPECT_EQ(1, calls) << "only the creator initialises";
  auto* pb = static_cast<char*>(shared_memory_address(b));
  std::strcpy(pa + 100, "through a");
  EXPECT_STREQ("through a", pb + 100);

  // An opener never maps beyond what the area holds.
  errno = 0;
  // One byte more than the 8192 the creator asked for.
  EXPECT_EQ(nullptr, shared_memory_create(name, 8193, nullptr, nullptr, &created));
  EXPECT_EQ(EINVAL, errno);
  shared_memory_close(a);
  shared_memory_close(b);

  EXPECT_EQ(nullptr, shared_memory_create("", 64, nullptr, nullptr, &created));
  EXPECT_EQ(nullptr, shared_memory_create(name, 0, nullptr, nullptr, &created));
}

TEST_F(SharedMemoryTest, BytesCrossToAnotherProcess) {
  const std::string name = Unique("area");
  bool created = false;
  SharedMemory* a = shared_memory_create(name, 4096, nullptr, nullptr, &created);
  ASSERT_NE(nullptr, a);
  auto* p = static_cast<char*>(shared_memory_address(a));
  std::strcpy(p + 10, "from-parent");
  ChildProcess child(Helper());
  ASSERT_EQ("ok created=0", child.Ask("shm-create " + name + " 4096"));
  EXPECT_EQ("data from-parent", child.Ask("shm-read 10"));
  // The helper answers after its copy is done, so the bytes can be read here as soon as Ask
  // returns.
  ASSERT_EQ("ok", child.Ask("shm-write 2000 from-child"));
  EXPECT_STREQ("from-child", p + 2000);
  shared_memory_close(a);
}

TEST_F(SharedMemoryTest, AreaOfEndedProcessesIsReset) {
  const std::string name = Unique("area");
  {
    ChildProcess child(Helper());
    ASSERT_EQ("ok created=1", child.Ask("shm-create " + name + " 4096"));
    ASSERT_EQ("ok", child.Ask("shm-write 0 left-behind"));
    // While the child lives, its bytes are what an opener finds.
    bool created = true;
    SharedMemory* live = shared_memory_create(name, 4096, nullptr, nullptr, &created);
    ASSERT_NE(nullptr, live);
    EXPECT_FALSE(created);
    EXPECT_STREQ("left-behind", static_cast<char*>(shared_memory_address(live)));
    // Has to come before the kill: a handle still open here would keep the area in use, and the
    // create below would not start afresh.
    shared_memory_close(live);
    child.Kill();
  }
  bool created = false;
  SharedMemory* fresh = shared_memory_create(name, 4096, nullptr, nullptr, &created);
  ASSERT_NE(nullptr, fresh);
  EXPECT_TRUE(created);
  EXPECT_TRUE(AllZero(shared_memory_address(fresh), 4096));
  shared_memory_close(fresh);
}

}  // namespace
