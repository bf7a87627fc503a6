// Test helpers for the record-file API: opening with a checked result, reading a
// handle whole, and the calling thread's recorded error state.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "RmTls.h"
#include "VekErr.h"
#include "Vekfile.h"

namespace rftest {

// A whole file read and written with the standard library, beside the API.
inline std::string FileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void PutFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The last code and the joined texts recorded on this thread.
inline VEKERR LastRecorded() { return GetRmTLSData()->m_Error.m_Last; }
inline std::string RecordedText() { return GetRmTLSData()->m_Error.m_Text.str(); }

// Opens name in mode and expects success.
inline VEKHANDLE MustOpen(const std::string& name, int mode) {
  VEKHANDLE h = 0;
  EXPECT_EQ(kVekOpenU8(name.c_str(), mode, &h), 0u) << name << " mode " << mode;
  return h;
}

// Reads from the current position to the end in chunks of chunk bytes.
inline std::string ReadRest(VEKHANDLE h, unsigned chunk = 4096) {
  std::string out;
  std::string buf(chunk, '\0');
  for (;;) {
    unsigned got = 0;
    EXPECT_EQ(kVekRead(h, buf.data(), chunk, &got), 0u);
    if (got == 0) break;
    out.append(buf.data(), got);
  }
  return out;
}

inline void MustWrite(VEKHANDLE h, const std::string& data) {
  unsigned put = 0;
  EXPECT_EQ(kVekWrite(h, data.data(), static_cast<unsigned>(data.size()), &put), 0u);
  EXPECT_EQ(put, data.size());
}

inline uint64_t SizeOf(VEKHANDLE h) {
  uint64_t size = ~0ull;
  EXPECT_EQ(kVekGetFileSize(h, &size), 0u);
  return size;
}

inline uint64_t PositionOf(VEKHANDLE h) {
  uint64_t pos = ~0ull;
  EXPECT_EQ(kVekTell(h, &pos), 0u);
  return pos;
}

// A fresh error state for every test.
class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override { kVekResetErrorsAndLevels(); }
};

}  // namespace rftest
