// Owning holders of one converted string, for every boundary where text changes
// form: UTF-8, UTF-16, the ANSI code page and absolute paths.
//
// A holder owns one NUL-terminated block from the runtime heap, or null: built
// from null, or when the conversion or its allocation fails (the allocation then
// writes its "MEM!" report), or when the result would be longer than INT_MAX
// units. Every accessor returns the held pointer; the destructor frees it with
// free(). Holders move but never copy, so a block is freed exactly once.
#pragma once

#include "VekBase.h"

namespace vek {

// The owning part shared by the holders: one heap block or null. Moving hands the
// block over and leaves the source null.
class VEK_API CHeldText {
 public:
  CHeldText(const CHeldText&) = delete;
  CHeldText& operator=(const CHeldText&) = delete;

 protected:
  CHeldText() noexcept : m_block(nullptr) {}
  CHeldText(CHeldText&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
  CHeldText& operator=(CHeldText&& other) noexcept;
  ~CHeldText();
  // Frees the held block and holds block instead.
  void Reset(void* block) noexcept;
  void* Take() noexcept {
    void* p = m_block;
    m_block = nullptr;
    return p;
  }

  void* m_block;
};

}  // namespace vek

// UTF-8 text.
class VEK_API Utf8Str : public vek::CHeldText {
 public:
  Utf8Str() noexcept = default;
  // The UTF-8 form of UTF-16 text.
  explicit Utf8Str(const char16_t* text);
  // The UTF-8 form of ANSI (code page) text; an argument that is already UTF-8
  // goes through Utf8Str(text, 0).
  explicit Utf8Str(const char* ansi);
  // kind 1: ANSI text; 2: UTF-16 text; any other value: a copy of UTF-8 text.
  Utf8Str(const void* text, int kind);

  const char* u8() const noexcept { return static_cast<const char*>(m_block); }
  operator const char*() const noexcept { return static_cast<const char*>(m_block); }
  // Frees the held text, then holds the UTF-8 form of text.
  void set(const char16_t* text);
  // Hands the block to the caller (who frees it with free()); the holder is null.
  char* detach() noexcept { return static_cast<char*>(Take()); }
};

// ANSI (code page) text; characters the code page lacks become '?'.
class VEK_API AcpStr : public vek::CHeldText {
 public:
  explicit AcpStr(const char16_t* text);
  // The ANSI form of UTF-8 text.
  explicit AcpStr(const char* utf8);

  const char* acp() const noexcept { return static_cast<const char*>(m_block); }
  operator const char*() const noexcept { return static_cast<const char*>(m_block); }
  char* detach() noexcept { return static_cast<char*>(Take()); }
};

// The UTF-16 form of UTF-8 text.
class VEK_API Utf8toUtf16 : public vek::CHeldText {
 public:
  explicit Utf8toUtf16(const char* utf8);

  const char16_t* u16() const noexcept { return static_cast<const char16_t*>(m_block); }
  operator const char16_t*() const noexcept { return static_cast<const char16_t*>(m_block); }
};

// The UTF-16 form of ANSI text.
class VEK_API AcptoUtf16 : public vek::CHeldText {
 public:
  explicit AcptoUtf16(const char* ansi);

  const char16_t* u16() const noexcept { return static_cast<const char16_t*>(m_block); }
  operator const char16_t*() const noexcept { return static_cast<const char16_t*>(m_block); }
};

// The absolute form of a UTF-16 path. A path that begins with '/' or '\' is
// copied unchanged; any other is joined to the current folder and normalised
// ('/' written, "." and ".." collapsed, links not resolved). Null when the
// current folder cannot be read or the path is empty.
class VEK_API Utf16Fullname : public vek::CHeldText {
 public:
  explicit Utf16Fullname(const char16_t* path);

  const char16_t* fullname() const noexcept { return static_cast<const char16_t*>(m_block); }
  operator const char16_t*() const noexcept { return static_cast<const char16_t*>(m_block); }
};

// The absolute form of a UTF-8 path, in UTF-8, by the rules of Utf16Fullname.
class VEK_API Utf8Fullname : public vek::CHeldText {
 public:
  explicit Utf8Fullname(const char* path);

  const char* fullname() const noexcept { return static_cast<const char*>(m_block); }
  operator const char*() const noexcept { return static_cast<const char*>(m_block); }
};
