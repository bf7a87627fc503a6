// Several endpoints of one process sending each other commands from several
// threads at once: the channel mutex serialises the exchanges and every reply
// reaches its own requester.
#include <atomic>
#include <thread>
#include <vector>

#include "ChannelFixture.h"

using namespace vek::log;
using namespace chantest;

namespace {

class ChannelThreadsTest : public ChannelFixture {};

TEST_F(ChannelThreadsTest, ConcurrentExchangesAmongEndpoints) {
  constexpr int kEndpoints = 4;
  constexpr int kRounds = 150;
  std::vector<CMsgChannel*> endpoints;
  for (int i = 0; i < kEndpoints; ++i) endpoints.push_back(Endpoint());
  std::atomic<int> wrong{0};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kEndpoints; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        const int target = (i + 1 + round % (kEndpoints - 1)) % kEndpoints;
        const std::string text = std::to_string(i) + "-" + std::to_string(round);
        Outcome o;
        // Under heavy contention a 500 ms lock wait may run out: try again.
        for (int attempt = 0; attempt < 20 && !o.sent; ++attempt)
          o = Exchange(endpoints[i], target, kEcho, text);
        if (!o.sent || o.text != std::to_string(target) + ":" + text) ++wrong;
        ++done;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(kEndpoints * kRounds, done.load());
  EXPECT_EQ(0, wrong.load());
}

}  // namespace
