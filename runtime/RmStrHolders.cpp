// The string holders: each conversion is measured once, allocated exactly and
// converted once, so an invalid byte is reported once.
#include "Engine/Include/RmStrHolders.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "Engine/Include/RmMemLeak.h"
#include "platform/Codepage.h"
#include "platform/FullPath.h"
#include "runtime/RmHeap.h"
#include "runtime/RmUtf8Core.h"

namespace {

using vek::platform::Codepage;

// The longest text in units, terminator not counted. The cap also keeps the byte count in
// alloc_text from overflowing.
constexpr size_t kMaxLength = INT_MAX;

// length leaves out the terminator and the block has one unit more for it. A text over the limit
// gives null, just as a failed allocation does, so callers test one thing.
template <typename Char>
Char* alloc_text(size_t length) {
  if (length > kMaxLength) return nullptr;
  return static_cast<Char*>(D_RmAlloc((length + 1) * sizeof(Char)));
}

void free_text(void* p) {
  if (p != nullptr) vek::heap_calls().free(p);
}

template <typename Char>
Char* copy_text(const Char* text, size_t length) {
  Char* block = alloc_text<Char>(length);
  if (block != nullptr) std::memcpy(block, text, length * sizeof(Char));
  return block;
}

// count_units and decode must agree on invalid input: both turn an invalid byte into one unit. The
// bytes 'a', 0xFF, 'b' measure as 3, get a 4-unit block and decode to 'a', 0xECFF, 'b', 0.
char16_t* utf16_of_utf8(const char* text) {
  if (text == nullptr) return nullptr;
  size_t len = std::strlen(text);
  // Measured quietly: the conversion below reports each invalid byte.
  char16_t* block = alloc_text<char16_t>(vek::utf8::count_units(text, len, false));
  // The conversion runs inside the subscript, and the count it returns is where the terminator
  // goes.
  if (block != nullptr) block[vek::utf8::decode(text, len, block, true)] = 0;
  return block;
}

// Units 0xEC80 to 0xECFF become single bytes again, so invalid bytes that utf16_of_utf8 took in
// come back unchanged.
char* utf8_of_utf16(const char16_t* text) {
  if (text == nullptr) return nullptr;
  size_t len = vek::utf8::length16(text);
  char* block = alloc_text<char>(vek::utf8::count_bytes(text, len));
  if (block != nullptr) block[vek::utf8::encode(text, len, block)] = 0;
  return block;
}

// Through the code page: measured, then converted into a block of exactly that
// size; len and the result both count the terminator.
template <typename Out, typename In>
Out* via_codepage(const In* text, size_t len,
                  size_t (*convert)(Codepage, const In*, size_t, Out*, size_t) noexcept) {
  // A null output only measures. Zero means failure, which an empty text cannot be mistaken for
  // because its terminator counts as one.
  size_t units = convert(Codepage::ansi, text, len, nullptr, 0);
  if (units == 0) return nullptr;
  // alloc_text adds the terminator's unit back: 4 units measured for "abc" ask for length 3 and
  // get 4.
  Out* block = alloc_text<Out>(units - 1);
  // A second pass that yields another count is a failure too; the block is freed so that no
  // partial text gets out.
  if (block != nullptr && convert(Codepage::ansi, text, len, block, units) != units) {
    free_text(block);
    block = nullptr;
  }
  return block;
}

char16_t* utf16_of_ansi(const char* text) {
  if (text == nullptr) return nullptr;
  return via_codepage(text, std::strlen(text) + 1, &vek::platform::mb_to_utf16);
}

char* ansi_of_utf16(const char16_t* text) {
  if (text == nullptr) return nullptr;
  return via_codepage(text, vek::utf8::length16(text) + 1, &vek::platform::utf16_to_mb);
}

// The conversions that go through a UTF-16 copy, freed afterwards.
template <typename Out, typename In>
Out* via_utf16(const In* text, char16_t* (*first)(const In*), Out* (*second)(const char16_t*)) {
  // A null text needs no check here, since the first conversion returns null for it.
  char16_t* temp = first(text);
  if (temp == nullptr) return nullptr;
  Out* result = second(temp);
  free_text(temp);
  return result;
}

char16_t* full_utf16(const char16_t* path) {
  if (path == nullptr) return nullptr;
  size_t len = vek::utf8::length16(path);
  // A path that begins with either slash is copied as it stands, so "/a/../b" keeps its dots;
  // other paths, the empty one included, go through full_path.
  if (path[0] == u'/' || path[0] == u'\\') return copy_text(path, len);
  try {
    std::u16string full;
    if (!vek::platform::full_path(std::u16string_view(path, len), full)) return nullptr;
    return copy_text(full.c_str(), full.size());
  } catch (const std::bad_alloc&) {
    // Running out of memory in the string ends as null, like the other failures here, and no
    // exception leaves the constructors.
    return nullptr;
  }
}

}  // namespace

namespace vek {

CHeldText& CHeldText::operator=(CHeldText&& other) noexcept {
  if (this != &other) Reset(other.Take());
  return *this;
}

CHeldText::~CHeldText() { free_text(m_block); }

// Takes ownership of block. The old block is freed first, so block must not be the one already
// held.
void CHeldText::Reset(void* block) noexcept {
  free_text(m_block);
  m_block = block;
}

}  // namespace vek

Utf8Str::Utf8Str(const char16_t* text) { m_block = utf8_of_utf16(text); }

Utf8Str::Utf8Str(const char* ansi) { m_block = via_utf16(ansi, &utf16_of_ansi, &utf8_of_utf16); }

// kind 1 reads text as ANSI and 2 as UTF-16; with another value the bytes are taken as UTF-8 and
// copied unchecked. Only that last branch tests for null itself, because strlen needs a string;
// the helpers do so for the others.
Utf8Str::Utf8Str(const void* text, int kind) {
  if (kind == 1) {
    m_block = via_utf16(static_cast<const char*>(text), &utf16_of_ansi, &utf8_of_utf16);
  } else if (kind == 2) {
    m_block = utf8_of_utf16(static_cast<const char16_t*>(text));
  } else if (text != nullptr) {
    const char* utf8 = static_cast<const char*>(text);
    m_block = copy_text(utf8, std::strlen(utf8));
  }
}

void Utf8Str::set(const char16_t* text) {
  // The old text goes before the new one is converted, so text must not point into this holder,
  // and a failed conversion leaves it with null.
  Reset(nullptr);
  m_block = utf8_of_utf16(text);
}

AcpStr::AcpStr(const char16_t* text) { m_block = ansi_of_utf16(text); }

AcpStr::AcpStr(const char* utf8) { m_block = via_utf16(utf8, &utf16_of_utf8, &ansi_of_utf16); }

Utf8toUtf16::Utf8toUtf16(const char* utf8) { m_block = utf16_of_utf8(utf8); }

AcptoUtf16::AcptoUtf16(const char* ansi) { m_block = utf16_of_ansi(ansi); }

Utf16Fullname::Utf16Fullname(const char16_t* path) { m_block = full_utf16(path); }

// Works in UTF-16 between two conversions. Each temporary is freed as soon as the next step has
// used it, so the early returns leak nothing.
Utf8Fullname::Utf8Fullname(const char* path) {
  char16_t* wide = utf16_of_utf8(path);
  if (wide == nullptr) return;
  char16_t* full = full_utf16(wide);
  free_text(wide);
  if (full == nullptr) return;
  m_block = utf8_of_utf16(full);
  free_text(full);
}
