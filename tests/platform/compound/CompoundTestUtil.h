// Helpers of the compound-file tests: owning interface pointers, names, data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "VekStorage.h"
#include "platform/compound/Compound.h"

// Owns one reference of an interface pointer.
template <typename T>
class Ptr {
 public:
  Ptr() = default;
  // Takes over the caller's reference without an AddRef, so the caller must not release the raw
  // pointer as well.
  explicit Ptr(T* p) : m_p(p) {}
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  // The source is set to null so that its destructor does not release the reference that has just
  // moved here.
  Ptr(Ptr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
  ~Ptr() { Reset(); }
  void Reset() {
    if (m_p != nullptr) m_p->Release();
    m_p = nullptr;
  }
  // Drops the held reference before giving out the address, so one Ptr can serve several calls in
  // turn. The old object is gone even when the call that fills the pointer then fails.
  T** Out() {
    Reset();
    return &m_p;
  }
  T* operator->() const { return m_p; }
  T* Get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

// Widens each byte to one unit without decoding, so pass plain ASCII only.
inline std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

constexpr uint32_t kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;

// The same size and seed give the same bytes each time, so a test can rebuild the expected data
// instead of keeping it.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Writes from the stream's current position in pieces of at most 1 MiB, so 9 MiB takes nine calls.
// A failed check ends only this function; the calling test runs on with the failure recorded.
inline void WriteAll(IStream* s, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(data.size() - done, 1 << 20));
    uint32_t put = 0;
    ASSERT_EQ(S_OK, s->Write(data.data() + done, n, &put));
    ASSERT_EQ(n, put);
    done += n;
  }
}

// Reads from the current position, so after a write the caller must seek back first. The end shows
// as S_OK with zero bytes.
inline std::vector<uint8_t> ReadAll(IStream* s) {
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  for (;;) {
    uint32_t got = 0;
    EXPECT_EQ(S_OK, s->Read(buf, sizeof buf, &got));
    if (got == 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

inline uint64_t StreamSize(IStream* s) {
  STATSTG st;
  EXPECT_EQ(S_OK, s->Stat(&st, STATFLAG_NONAME));
  return st.cbSize;
}

inline Ptr<IStorage> CreateFile(const std::string& path) {
  Ptr<IStorage> root;
  EXPECT_EQ(S_OK, vek::platform::stg_create_docfile(U(path).c_str(), kRW | STGM_CREATE, root.Out()));
  return root;
}

inline Ptr<IStorage> OpenFile(const std::string& path, uint32_t mode = kRW) {
  Ptr<IStorage> root;
  EXPECT_EQ(S_OK, vek::platform::stg_open_storage(U(path).c_str(), mode, root.Out()));
  return root;
}

// Names and types of a storage's elements, in enumeration order.
inline std::vector<std::pair<std::u16string, uint32_t>> List(IStorage* storage) {
  std::vector<std::pair<std::u16string, uint32_t>> out;
  Ptr<IEnumSTATSTG> e;
  EXPECT_EQ(S_OK, storage->EnumElements(e.Out()));
  STATSTG st;
  uint32_t fetched = 0;
  // The name belongs to the caller after Next, so it is copied into the list and then freed.
  while (e->Next(1, &st, &fetched) == S_OK && fetched == 1) {
    out.emplace_back(st.pwcsName, st.type);
    vek::platform::task_mem_free(st.pwcsName);
  }
  return out;
}

// A file that cannot be opened gives the same empty result as an empty file.
inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

inline void PutFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
}
