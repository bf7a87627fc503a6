// On-disk layout of the compound file binary format: header fields, special
// sector numbers and directory entry fields, with little-endian accessors.
#pragma once

#include <cstdint>
#include <cstring>

namespace vek::platform::cfb {

inline constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kHeaderDifatCount = 109;
inline constexpr uint32_t kDirEntrySize = 128;
inline constexpr uint32_t kMiniSectorShift = 6;
inline constexpr uint32_t kMiniSectorSize = 1u << kMiniSectorShift;
inline constexpr uint32_t kMiniStreamCutoff = 4096;
inline constexpr uint32_t kMaxNameUnits = 31;

// Sector numbers: regular ones go up to kMaxRegSect.
inline constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
inline constexpr uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFreeSect = 0xFFFFFFFF;
// Directory entry numbers.
inline constexpr uint32_t kMaxRegSid = 0xFFFFFFFA;
inline constexpr uint32_t kNoStream = 0xFFFFFFFF;

// The sector that covers file offsets 0x7FFFFF00..0x7FFFFFFF is reserved for
// byte-range locks and never holds data.
inline constexpr uint64_t kRangeLockOffset = 0x7FFFFF00;

// Header field offsets.
enum HeaderField : uint32_t {
  kHdrSignature = 0,
  kHdrClsid = 8,
  kHdrMinorVersion = 24,
  kHdrMajorVersion = 26,
  kHdrByteOrder = 28,
  kHdrSectorShift = 30,
  kHdrMiniSectorShift = 32,
  kHdrNumDirSectors = 40,
  kHdrNumFatSectors = 44,
  kHdrFirstDirSector = 48,
  kHdrTransactionSig = 52,
  kHdrMiniCutoff = 56,
  kHdrFirstMiniFat = 60,
  kHdrNumMiniFat = 64,
  kHdrFirstDifat = 68,
  kHdrNumDifat = 72,
  kHdrDifat = 76,
};

// Directory entry field offsets.
enum EntryField : uint32_t {
  kEntName = 0,
  kEntNameLength = 64,
  kEntType = 66,
  kEntColor = 67,
  kEntLeft = 68,
  kEntRight = 72,
  kEntChild = 76,
  kEntClsid = 80,
  kEntStateBits = 96,
  kEntCreated = 100,
  kEntModified = 108,
  kEntStart = 116,
  kEntSize = 120,
};

enum EntryType : uint8_t { kTypeFree = 0, kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5 };
enum EntryColor : uint8_t { kRed = 0, kBlack = 1 };

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get64(const uint8_t* p) { return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32); }
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put64(uint8_t* p, uint64_t v) {
  put32(p, static_cast<uint32_t>(v));
  put32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace vek::platform::cfb
