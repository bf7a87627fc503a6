// Streams opened, cloned, read and closed on several threads at once, while
// one thread opens "?number" paths of streams that another makes and destroys.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Include/FMStream.h"
#include "FMFixture.h"

namespace {

class StreamThreads : public FMFixture {};

TEST_F(StreamThreads, OpenCloneReadCloseOnManyThreads) {
  Make("shared", "shared content");
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::atomic<int32_t> lastNumber{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      const std::u16string own = WPath("own" + std::to_string(t));
      const std::u16string shared = WPath("shared");
      for (int r = 0; r < kRounds; ++r) {
        CFMStream s(own.c_str(), FM_RDWR | FM_CREATE | FM_SHARE_DENY_NONE);
        uint32_t n = 0;
        const std::string text = "round " + std::to_string(r);
        if (s.Write(text.data(), static_cast<uint32_t>(text.size()), n) != 0) ++failures;
        CFMStream clone;
        uint64_t pos = 0;
        if (s.Seek(0, 0, pos) != 0 || s.Clone(clone) != 0) ++failures;
        char buf[32] = {};
        if (clone.Read(buf, sizeof buf, n) != 0 || std::string(buf, n) != text) ++failures;
        CFMStream reader(shared.c_str(), FM_READ | FM_SHARE_DENY_NONE);
        if (reader.Read(buf, sizeof buf, n) != 0 || n != 14) ++failures;
        if (clone.Close() != 0 || s.Close() != 0 || reader.Close() != 0) ++failures;
      }
    });
  }
  // Streams that are only opened and destroyed, so that another thread may reach
  // them by number at any moment (opens and closes are serialised).
  std::thread opener([&] {
    const std::u16string shared = WPath("shared");
    while (!done.load()) {
      CFMStreamExcp s(shared.c_str(), FM_READ | FM_SHARE_DENY_NONE);
      lastNumber.store(s.GetStreamNumber());
    }
  });
  std::thread looker([&] {
    while (!done.load()) {
      // A number whose stream may be open, closed or gone: never a crash.
      const int32_t number = lastNumber.load();
      if (number == 0) continue;  // "?0" is no number at all
      const std::string path = "?" + std::to_string(number);
      CFMStream probe(std::u16string(path.begin(), path.end()).c_str(), FM_READ);
      const _FM_ERROR code = probe.GetLastError();
      if (code != 0 && code != FILE_NOTFOUND_ERR) {
        ADD_FAILURE() << std::hex << code;
        ++failures;
      }
    }
  });
  for (std::thread& w : workers) w.join();
  done.store(true);
  looker.join();
  opener.join();
  EXPECT_EQ(0, failures.load());
}

}  // namespace
