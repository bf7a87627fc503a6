// Compound elements removed and copied to by path on one thread while another
// opens and closes a stream of the same file: what the first shares of the
// other's open file stays alive while it is used.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Engine/Include/FMStream.h"
#include "Engine/Include/FMUtil.h"
#include "FMFixture.h"

namespace {

class CompoundThreads : public FMFixture {};

TEST_F(CompoundThreads, RemovalByPathBesideOpensAndCloses) {
  const std::u16string file = WPath("t.cmp");
  const std::u16string kept = file + u"|s|kept";
  const std::u16string gone = file + u"|s|gone";
  {
    CFMStream s(kept.c_str(), FM_WRITE | FM_OPEN_OR_CREATE);
    uint32_t written = 0;
    ASSERT_EQ(0u, s.Write("kept", 4, written));
  }
  constexpr int kRounds = 200;
  // Either side may find the file held by the other: the engine then refuses
  // with a share violation, which is no fault here.
  auto acceptable = [](_FM_ERROR code) { return code == 0 || code == FILE_SHARE_ERR; };
  int openFailures = 0;
  int removeFailures = 0;
  std::thread opener([&] {
    for (int r = 0; r < kRounds; ++r) {
      CFMStream s;
      const _FM_ERROR code = s.Open(kept.c_str(), FM_RDWR | FM_SHARE_DENY_NONE);
      if (!acceptable(code)) ++openFailures;
      if (code == 0 && !acceptable(s.Close())) ++openFailures;
    }
  });
  std::thread remover([&] {
    CFMStream plain(WPath("plain").c_str(), FM_RDWR | FM_CREATE);
    uint32_t written = 0;
    ASSERT_EQ(0u, plain.Write("plain", 5, written));
    for (int r = 0; r < kRounds; ++r) {
      if (!acceptable(CFMUtil::RemoveStream(gone.c_str(), false))) ++removeFailures;
      // A copy to a path asks first whether the stream is there.
      uint32_t copied = 0;
      if (!acceptable(plain.Copy(gone.c_str(), copied, 0, false))) ++removeFailures;
    }
  });
  opener.join();
  remover.join();
  EXPECT_EQ(0, openFailures);
  EXPECT_EQ(0, removeFailures);
  bool exists = false;
  EXPECT_EQ(0u, CFMUtil::IsExistingStream(kept.c_str(), exists));
  EXPECT_TRUE(exists);
}

}  // namespace
