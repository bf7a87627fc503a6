// Several threads on one compound file: each writes its own stream (and a
// clone of a shared one) while others create, enumerate and destroy elements.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "CompoundTestUtil.h"

namespace {

TEST(CompoundThreads, StreamsOfOneFileFromSeveralThreads) {
  auto root = CreateFile("t.cfb");
  Ptr<IStream> shared;
  ASSERT_EQ(S_OK, root->CreateStream(u"shared", kRW, shared.Out()));
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    IStream* clone = nullptr;
    ASSERT_EQ(S_OK, shared->Clone(&clone));
    threads.emplace_back([&root, clone, t] {
      Ptr<IStream> mine;
      ASSERT_EQ(S_OK, root->CreateStream(U("own" + std::to_string(t)).c_str(), kRW, mine.Out()));
      const auto data = Pattern(3000, static_cast<uint32_t>(t));
      for (int round = 0; round < 20; ++round) {
        WriteAll(mine.Get(), data);  // crosses the cutoff after two rounds
        // Each thread owns a 1000-byte slot of the shared stream.
        ASSERT_EQ(S_OK, clone->Seek(t * 1000, STREAM_SEEK_SET, nullptr));
        WriteAll(clone, std::vector<uint8_t>(data.begin(), data.begin() + 1000));
        Ptr<IStream> temp;
        const std::u16string name = U("tmp" + std::to_string(t));
        ASSERT_EQ(S_OK, root->CreateStream(name.c_str(), kRW | STGM_CREATE, temp.Out()));
        temp.Reset();
        List(root.Get());
        ASSERT_EQ(S_OK, root->DestroyElement(name.c_str()));
      }
      clone->Release();
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  for (int t = 0; t < kThreads; ++t) {
    Ptr<IStream> s;
    ASSERT_EQ(S_OK, root->OpenStream(U("own" + std::to_string(t)).c_str(), kRW, s.Out()));
    EXPECT_EQ(60000u, StreamSize(s.Get()));
    const auto data = Pattern(3000, static_cast<uint32_t>(t));
    std::vector<uint8_t> slot(1000);
    ASSERT_EQ(S_OK, shared->Seek(t * 1000, STREAM_SEEK_SET, nullptr));
    uint32_t got = 0;
    ASSERT_EQ(S_OK, shared->Read(slot.data(), 1000, &got));
    EXPECT_TRUE(std::equal(slot.begin(), slot.end(), data.begin()));
  }
  EXPECT_EQ(static_cast<size_t>(kThreads + 1), List(root.Get()).size());
}

}  // namespace
