// The memory-layout report: its figures and line on a fixed map, and the live
// report on standard output with its page list, switch and recursion guard.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RmMemLeak.h"
#include "runtime/RmMemLayout.h"
#include "runtime/mem/HeapSeam.h"
#include "runtime/mem/StdoutCapture.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Switches the report on for one test and off again at its end.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { RmLogMemoryLayoutEnable(1, nullptr); }
  void TearDown() override { RmLogMemoryLayoutEnable(0, nullptr); }
};

bool Add(const vek::platform::address_region& r, void* totals) {
  vek::add_layout_region(*static_cast<vek::layout_totals*>(totals), r);
  return true;
}

TEST(LayoutLineTest, FiguresAndLineOfAFixedMap) {
  const char kMap[] =
      "00400000-00800000 r-xp 00000000 08:02 1    /bin/x\n"
      "00800000-00a00000 rw-p 00000000 00:00 0\n"
      "10000000-14000000 ---p 00000000 00:00 0\n"
      "14000000-15000000 rw-p 00000000 00:00 0\n"
      "20000000-20001000 ---p 00000000 00:00 0\n"
      "20001000-20801000 rw-p 00000000 00:00 0\n"
      "30000000-30100000 rw-p 00000000 00:00 0    [stack]\n";
  { std::ofstream("maps.txt") << kMap; }
  vek::layout_totals t;
  int fd = open("maps.txt", O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(vek::platform::walk_address_space_fd(fd, 0x40000000, &Add, &t));
  close(fd);
  const uint64_t M = 1 << 20;
  EXPECT_EQ(t.free_count, 5u);
  EXPECT_EQ(t.largest_free[0], 255 * M);
  EXPECT_EQ(t.largest_free[1], 0x30000000 - 0x20801000u);
  EXPECT_EQ(t.largest_free[2], 246 * M);
  EXPECT_EQ(t.reserve_bytes, 64 * M + 4096);
  EXPECT_EQ(t.reserve_count, 2u);
  EXPECT_EQ(t.rdwr_bytes, 27 * M);
  EXPECT_EQ(t.rdwr_count, 4u);
  EXPECT_EQ(t.commit_bytes, 31 * M);
  EXPECT_EQ(t.stacks, 2u);  // the guard page and the main stack

  char line[512];
  int n = vek::format_layout_line(line, sizeof line, 3, 0, "MEM!", t);
  const std::string want =
      "3  0  MEM! Free: 255M, 248M, 246M +180M (in   5). Reserve:  64M (in   2). "
      "Commit:  27M rdwr (in   4)  +4M. 2 stacks\n";
  EXPECT_EQ(std::string(line), want);
  EXPECT_EQ(n, static_cast<int>(want.size()));
  vek::format_layout_line(line, sizeof line, -12, 17, nullptr, vek::layout_totals());
  EXPECT_EQ(std::string(line),
            "-12 17 Del  Free:   0M,   0M,   0M  +0M (in   0). Reserve:   0M (in   0). "
            "Commit:   0M rdwr (in   0)  +0M. 0 stacks\n");
}

TEST(LayoutLineTest, MegabytesRoundToNearest) {
  vek::layout_totals t;
  t.largest_free[0] = 0x80000;   // half a MiB rounds up
  t.largest_free[1] = 0x7FFFF;   // just below half rounds down
  t.largest_free[2] = 0x180000;  // one and a half
  t.free_bytes = t.largest_free[0] + t.largest_free[1] + t.largest_free[2];
  char line[512];
  vek::format_layout_line(line, sizeof line, 0, 0, "t", t);
  EXPECT_NE(std::string(line).find("Free:   1M,   0M,   2M  +0M"), std::string::npos) << line;
}

TEST(LayoutOffTest, WritesNothingWhileDisabled) {
  RmLogMemoryLayoutEnable(0, nullptr);
  std::string out = CaptureStdout([] {
    RmLogMemoryLayout("MEM!", nullptr);
    RmLogMemoryLayoutHPAGE(reinterpret_cast<VEKPAGESTRUCT*>(0x1000));
    HeapSeam seam;
    seam.FailAll();
    EXPECT_EQ(D_RmAlloc(64), nullptr);
  });
  EXPECT_EQ(out, "");
}

TEST_F(LayoutTest, EnableReturnsItsArgument) {
  EXPECT_EQ(RmLogMemoryLayoutEnable(5, nullptr), 5);
  EXPECT_EQ(RmLogMemoryLayoutEnable(0, nullptr), 0);
  EXPECT_EQ(CaptureStdout([] { RmLogMemoryLayout("x", nullptr); }), "");
}

TEST_F(LayoutTest, AllocationFailuresWriteOneMemLineEach) {
  std::string out = CaptureStdout([] {
    HeapSeam seam;
    seam.FailAll();
    EXPECT_EQ(D_RmAlloc(64), nullptr);
    EXPECT_EQ(D_RmAllocPad2n(4, 64), nullptr);
    EXPECT_EQ(D_rm_strdup("abc"), nullptr);
  });
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  const std::regex shape(
      R"(0  0  MEM! Free: +\d+M, +\d+M, +\d+M +\+\d+M \(in +\d+\)\. Reserve: +\d+M \(in +\d+\)\. )"
      R"(Commit: +\d+M rdwr \(in +\d+\) +[+-]\d+M\. \d+ stacks)");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

struct Figures {
  unsigned reserve = 0;
  unsigned rdwr = 0;
};

Figures ReportNow() {
  std::string out = CaptureStdout([] { RmLogMemoryLayout("now", nullptr); });
  std::smatch m;
  Figures f;
  EXPECT_TRUE(std::regex_search(out, m, std::regex(R"(Reserve: +(\d+)M .*Commit: +(\d+)M rdwr)"))) << out;
  if (m.size() == 3) {
    f.reserve = static_cast<unsigned>(std::stoul(m[1]));
    f.rdwr = static_cast<unsigned>(std::stoul(m[2]));
  }
  return f;
}

TEST_F(LayoutTest, SeesAReservationAndAReadWriteMapping) {
  const size_t kReserve = 64u << 20, kCommit = 16u << 20;
  Figures before = ReportNow();
  void* reserve = mmap(nullptr, kReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  void* commit = mmap(nullptr, kCommit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(reserve, MAP_FAILED);
  ASSERT_NE(commit, MAP_FAILED);
  Figures during = ReportNow();
  munmap(reserve, kReserve);
  munmap(commit, kCommit);
  // Each total is rounded on its own, so a delta may be off by one.
  EXPECT_GE(during.reserve, before.reserve + 63);
  EXPECT_LE(during.reserve, before.reserve + 65);
  EXPECT_GE(during.rdwr, before.rdwr + 15);
  EXPECT_LE(during.rdwr, before.rdwr + 17);
}

VEKPAGESTRUCT* Page(uintptr_t v) { return reinterpret_cast<VEKPAGESTRUCT*>(v); }

// Values by page: 1 for the null slot, the page number otherwise.
int ByPage(VEKPAGESTRUCT* page) {
  return page == nullptr ? 1 : static_cast<int>(reinterpret_cast<uintptr_t>(page) >> 12);
}

// The fields before the figures: callback sum, slot index and tag.
std::vector<std::string> Heads(const std::string& out) {
  std::vector<std::string> heads;
  for (const auto& line : Lines(out)) heads.push_back(line.substr(0, line.find(" Free:")));
  return heads;
}

TEST_F(LayoutTest, PageListRegistersFindsAndRemovesPages) {
  RmLogMemoryLayoutEnable(1, &ByPage);
  VEKPAGESTRUCT* const a = Page(0x3000);
  VEKPAGESTRUCT* const b = Page(0x5000);
  std::string out = CaptureStdout([&] {
    RmLogMemoryLayoutHPAGE(a);           // appended after the first, null slot
    RmLogMemoryLayout("keep", a);        // found in slot 1: null 1 + a 3
    RmLogMemoryLayout(nullptr, a);       // removed from slot 1 (seen before removal)
    RmLogMemoryLayout(nullptr, a);       // no longer listed: no line at all
    RmLogMemoryLayout("new", b);         // appended as slot 2 after the visit
    RmLogMemoryLayout("mark", Page(1));  // a marker in slot 3
    RmLogMemoryLayoutHPAGE(a);           // takes the marker's slot, which the callback skipped
    RmLogMemoryLayout("MEM!", nullptr);  // the first null slot: 1 + 1 + b 5 + a 3
  });
  EXPECT_EQ(Heads(out),
            (std::vector<std::string>{"4  1  keep", "4  1  Del ", "2  2  new", "7  3  mark", "10 0  MEM!"}))
      << out;
}

TEST_F(LayoutTest, PageListGrowsBeyondItsStaticSlots) {
  RmLogMemoryLayoutEnable(1, nullptr);
  constexpr int kPages = 40;
  std::string out = CaptureStdout([] {
    for (int i = 0; i < kPages; ++i) RmLogMemoryLayoutHPAGE(Page(0x100000u * (i + 1)));
    RmLogMemoryLayout("first", Page(0x100000u));
    RmLogMemoryLayout("last", Page(0x100000u * kPages));
    for (int i = 0; i < kPages; ++i) RmLogMemoryLayout(nullptr, Page(0x100000u * (i + 1)));
  });
  auto heads = Heads(out);
  ASSERT_EQ(heads.size(), 2u + kPages) << out;
  int first = std::stoi(heads[0].substr(3, 2));
  int last = std::stoi(heads[1].substr(3, 2));
  EXPECT_EQ(last - first, kPages - 1);
  for (int i = 0; i < kPages; ++i) EXPECT_EQ(std::stoi(heads[2 + i].substr(3, 2)), first + i) << i;
}

int g_calls = 0;

// A page callback that reports and fails an allocation itself.
int Reentering(VEKPAGESTRUCT*) {
  ++g_calls;
  RmLogMemoryLayout("inner", nullptr);
  RmLogMemoryLayoutHPAGE(Page(0x9000));
  EXPECT_EQ(D_RmAlloc(32), nullptr);
  return 0;
}

TEST_F(LayoutTest, ReportDoesNotReenterItself) {
  RmLogMemoryLayoutEnable(1, &Reentering);
  g_calls = 0;
  std::string out = CaptureStdout([] {
    HeapSeam seam;
    seam.FailAll();
    EXPECT_EQ(D_RmAlloc(32), nullptr);
  });
  EXPECT_GE(g_calls, 1);
  auto heads = Heads(out);
  ASSERT_EQ(heads.size(), 1u) << out;
  EXPECT_EQ(heads[0], "0  0  MEM!");
}

}  // namespace
