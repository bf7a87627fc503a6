// The address-space walk: classification of a fixed maps text, and the live map
// seeing mappings and thread stacks that the test makes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AddressSpace.h"

namespace {

using vek::platform::address_region;
using vek::platform::region_state;

// A walk reports regions one at a time to a callback, and this one appends each to the vector
// passed as context and asks for more. The tests feed the walker either a hand-written maps text
// or the live process map, check that the regions tile the address range, and then compare state
// and flags. Further tests stop a walk early, look up mappings made on the spot, and count stack
// regions before and during the life of a thread.
bool Collect(const address_region& r, void* context) {
  static_cast<std::vector<address_region>*>(context)->push_back(r);
  return true;
}

// Writes the text to a file in the current folder and walks it through a descriptor. The stream is
// a temporary that is destroyed within its own braces, so the text is flushed and closed before
// open reads it.
std::vector<address_region> WalkText(const std::string& text, uintptr_t top) {
  { std::ofstream("maps.txt", std::ios::binary) << text; }
  std::vector<address_region> out;
  int fd = open("maps.txt", O_RDONLY);
  EXPECT_GE(fd, 0);
  EXPECT_TRUE(vek::platform::walk_address_space_fd(fd, top, &Collect, &out));
  close(fd);
  return out;
}

std::vector<address_region> WalkLive() {
  std::vector<address_region> out;
  out.reserve(4096);  // no allocation while the map is read, so it stays put
  EXPECT_TRUE(vek::platform::walk_address_space(&Collect, &out));
  return out;
}

// The regions cover [0, top) in order, without a gap or an overlap.
void ExpectTiles(const std::vector<address_region>& regions, uintptr_t top) {
  // The assertion leaves this function on an empty vector, before front() and back() are called on
  // it. It does not end the calling test, which goes on with its own checks.
  ASSERT_FALSE(regions.empty());
  EXPECT_EQ(regions.front().begin, 0u);
  // Equality of each begin with the previous end rules out a gap and an overlap at once.
  for (size_t i = 1; i < regions.size(); ++i) ASSERT_EQ(regions[i].begin, regions[i - 1].end) << i;
  for (const auto& r : regions) ASSERT_LT(r.begin, r.end);
  EXPECT_EQ(regions.back().end, top);
}

TEST(AddressSpaceTest, ClassifiesAFixedMap) {
  const std::string longPath = "/" + std::string(5000, 'p');  // crosses a read chunk
  const std::string text =
      "00400000-00452000 r-xp 00000000 08:02 173521                     /usr/bin/prog\n"
      "00652000-00673000 rw-p 00000000 00:00 0                          [heap]\n"
      // An arena: the part in use, then its reserved tail (not a guard: it lies above).
      "7f0000000000-7f0000021000 rw-p 00000000 00:00 0 \n"
      "7f0000021000-7f0004000000 ---p 00000000 00:00 0 \n"
      // A thread stack with its guard page below it.
      "7f1000000000-7f1000001000 ---p 00000000 00:00 0 \n"
      "7f1000001000-7f1000801000 rw-p 00000000 00:00 0 \n"
      // A 64 MiB reservation right under a read-write mapping: too large for a guard.
      "7f2000000000-7f2004000000 ---p 00000000 00:00 0 \n"
      "7f2004000000-7f2005000000 rw-p 00000000 00:00 0 \n"
      "7f3000000000-7f3000100000 rw-s 00000000 00:05 1234   /dev/shm/x\n"
      "7f3000100000-7f3000200000 ---s 00000000 00:05 1235   /dev/shm/y\n"
      "not a mapping line\n"
      // Overlaps the line before (a map that changed between two reads): clipped.
      "7f3000180000-7f3000300000 r--p 00000000 00:00 0 \n"
      "7f4000000000-7f4000001000 r--p 00000000 08:02 99     " +
      longPath +
      "\n"
      "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0                  [stack]\n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0          [vsyscall]";  // no final line feed
  // The [vsyscall] line lies above this limit, so it must yield no region; the last one expected
  // is the free range that ends at top.
  const uintptr_t top = 0x7ffffffff000;
  auto regions = WalkText(text, top);
  ExpectTiles(regions, top);

  struct Want {
    uintptr_t begin, end;
    region_state state;
    bool stack, anonymous, shared, writable;
  };
  const auto F = region_state::free;
  const auto R = region_state::reserved;
  const auto C = region_state::committed;
  // Holes between lines become free rows, such as 0x452000 to 0x652000. The stack flag sits on the
  // 4 KiB guard at 0x7f1000000000, not on the read-write memory above it, while the [stack] line
  // carries the flag itself. The 64 MiB block at 0x7f2000000000 is reserved without the flag. A
  // shared mapping without access still counts as committed. The overlapping line starts at
  // 0x7f3000180000 in the text but is clipped to 0x7f3000200000, where the region before it ends.
  const Want kWant[] = {
      {0x0, 0x400000, F, false, false, false, false},
      {0x400000, 0x452000, C, false, false, false, false},
      {0x452000, 0x652000, F, false, false, false, false},
      {0x652000, 0x673000, C, false, true, false, true},
      {0x673000, 0x7f0000000000, F, false, false, false, false},
      {0x7f0000000000, 0x7f0000021000, C, false, true, false, true},
      {0x7f0000021000, 0x7f0004000000, R, false, true, false, false},
      {0x7f0004000000, 0x7f1000000000, F, false, false, false, false},
      {0x7f1000000000, 0x7f1000001000, R, true, true, false, false},
      {0x7f1000001000, 0x7f1000801000, C, false, true, false, true},
      {0x7f1000801000, 0x7f2000000000, F, false, false, false, false},
      {0x7f2000000000, 0x7f2004000000, R, false, true, false, false},
      {0x7f2004000000, 0x7f2005000000, C, false, true, false, true},
      {0x7f2005000000, 0x7f3000000000, F, false, false, false, false},
      {0x7f3000000000, 0x7f3000100000, C, false, false, true, true},
      {0x7f3000100000, 0x7f3000200000, C, false, false, true, false},
      {0x7f3000200000, 0x7f3000300000, C, false, true, false, false},
      {0x7f3000300000, 0x7f4000000000, F, false, false, false, false},
      {0x7f4000000000, 0x7f4000001000, C, false, false, false, false},
      {0x7f4000001000, 0x7ffd00000000, F, false, false, false, false},
      {0x7ffd00000000, 0x7ffd00021000, C, true, true, false, true},
      {0x7ffd00021000, top, F, false, false, false, false},
  };
  // A wrong count has to stop the test here, since the loop indexes kWant by the position in
  // regions.
  ASSERT_EQ(regions.size(), std::size(kWant));
  for (size_t i = 0; i < regions.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& r = regions[i];
    const auto& w = kWant[i];
    EXPECT_EQ(r.begin, w.begin);
    EXPECT_EQ(r.end, w.end);
    EXPECT_EQ(r.state, w.state);
    EXPECT_EQ(r.stack, w.stack);
    // A free range has no mapping behind it, so the last three columns of those rows are only
    // filler and are not compared.
    if (w.state == F) continue;
    EXPECT_EQ(r.anonymous, w.anonymous);
    EXPECT_EQ(r.shared, w.shared);
    EXPECT_EQ(r.writable, w.writable);
  }
}

TEST(AddressSpaceTest, VisitorCanStopTheWalk) {
  std::string text = "1000-2000 rw-p 00000000 00:00 0\n3000-4000 rw-p 00000000 00:00 0\n";
  { std::ofstream("maps.txt", std::ios::binary) << text; }
  int visits = 0;
  int fd = open("maps.txt", O_RDONLY);
  ASSERT_GE(fd, 0);
  // The callback returns true at the first visit (1 < 2) and false at the second, which must end
  // the walk. Run to its end, this text would give five regions: three free ranges and two
  // mappings.
  vek::platform::walk_address_space_fd(
      fd, 0x10000, [](const address_region&, void* c) { return ++*static_cast<int*>(c) < 2; }, &visits);
  close(fd);
  EXPECT_EQ(visits, 2);
}

TEST(AddressSpaceTest, LiveMapSeesReservationsAndReadWriteMappings) {
  const size_t kReserve = 64u << 20, kCommit = 16u << 20;
  // Neither mapping is touched after it is made: the protection alone should make the first one
  // reserved and the second one committed.
  void* reserve = mmap(nullptr, kReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  void* commit = mmap(nullptr, kCommit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(reserve, MAP_FAILED);
  ASSERT_NE(commit, MAP_FAILED);
  const uintptr_t top = vek::platform::highest_app_address();
  // The real frame: under ASan a local's address may lie on a fake stack.
  const void* frame = __builtin_frame_address(0);
  EXPECT_GT(top, reinterpret_cast<uintptr_t>(frame));

  auto regions = WalkLive();
  ExpectTiles(regions, top);
  // Looks for a region that contains the whole range rather than one that starts at p, because the
  // kernel may merge a new mapping with a neighbour of equal protection. regions is captured by
  // reference, so the same lambda searches the second walk as well.
  auto covering = [&](const void* p, size_t n) -> const address_region* {
    auto a = reinterpret_cast<uintptr_t>(p);
    for (const auto& r : regions) {
      if (r.begin <= a && a + n <= r.end) return &r;
    }
    return nullptr;
  };
  const address_region* r = covering(reserve, kReserve);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->state, region_state::reserved);
  EXPECT_FALSE(r->stack);
  const address_region* c = covering(commit, kCommit);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->state, region_state::committed);
  EXPECT_TRUE(c->readable && c->writable && !c->executable && !c->shared && c->anonymous);
  const address_region* s = covering(frame, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->stack);
  munmap(reserve, kReserve);
  munmap(commit, kCommit);

  // The assignment replaces the elements, so r, c and s must not be used from here on.
  regions = WalkLive();
  const address_region* gone = covering(reserve, kReserve);
  // No single region need cover the old range now, as part of it may have been reused; it must
  // just not be one reserved region any more.
  EXPECT_TRUE(gone == nullptr || gone->state != region_state::reserved);
}

TEST(AddressSpaceTest, ThreadStackGuardCountsAsAStack) {
  // Counts the regions flagged as stack in a fresh walk of the live map.
  auto stacks = [] {
    int n = 0;
    for (const auto& r : WalkLive()) n += r.stack ? 1 : 0;
    return n;
  };
  const int before = stacks();
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  std::thread t([&] {
    std::unique_lock<std::mutex> lock(m);
    // The predicate is tested before waiting, so the thread also gets through when go was set
    // before it arrived here.
    cv.wait(lock, [&] { return go; });
  });
  // The thread's stack is mapped before the std::thread constructor returns, and the thread cannot
  // finish until go is set. Its guard is therefore in the map during this walk, with no need to
  // wait for the thread to start.
  const int during = stacks();
  {
    std::lock_guard<std::mutex> lock(m);
    go = true;
  }
  cv.notify_one();
  t.join();
  // A thread adds one and not two, because only the guard below its stack is flagged.
  EXPECT_EQ(during, before + 1);
}

}  // namespace
