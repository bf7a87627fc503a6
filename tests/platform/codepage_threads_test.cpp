// ANSI conversions from several threads at once share the descriptor pool.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RmStrHolders.h"
#include "platform/Codepage.h"

namespace {

// Eight threads each send 2000 strings of 6 to 55 units through CP1252 and back, and a result that
// differs from its source counts as wrong for that thread.
TEST(CodepageThreads, ConcurrentConversionsAgree) {
  vek::platform::set_ansi_charset_for_testing("CP1252");
  std::vector<std::thread> threads;
  // Each thread changes only its own element, so the counters need no lock and are read after the
  // joins.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 2000; ++i) {
        std::u16string text = u"caf\u00E9 \u20AC" + std::u16string(static_cast<size_t>(i % 50), u'\u00E9');
        AcpStr acp(text.c_str());
        AcptoUtf16 back(acp.acp());
        if (back.u16() == nullptr || text != back.u16()) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  vek::platform::set_ansi_charset_for_testing(nullptr);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
