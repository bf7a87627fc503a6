// Internal: the formatted-output engine behind every printf-style function of the
// library. One core per output character type (char for UTF-8, char16_t for
// UTF-16) shares the conversion grammar, its validation and the output sinks.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Engine/Include/buff_of.h"
#include "runtime/BuffOfAccess.h"

namespace vek::prf {

// Bits of a conversion's flag word.
enum : uint32_t {
  kMinus = 0x1,
  kZero = 0x2,
  kPlus = 0x4,
  kBlank = 0x8,
  kHash = 0x10,
  kGroup = 0x20,
  kHH = 0x40,  // size "hh"; a narrow character or string
  kH = 0x80,
  kW = 0x100,  // size "w"; a wide character or string
  kL = 0x200,  // size "l": 32 bits
  kT = 0x400,  // "t" functions: a character or string of the output's own type
  kI32 = 0x800,
  kLL = 0x1000,  // "ll" and "I64"
  kLongDouble = 0x2000,
  kZ = 0x4000,  // "z" and "I"
  kJ = 0x8000,
  kPtrDiff = 0x10000,  // "t"
  kPointer = 0x20000,
  kDouble = 0x40000,
  kExplicit = 0x80000,  // a character or string conversion got an explicit size
};
constexpr uint32_t kFlagBits = kMinus | kZero | kPlus | kBlank | kHash | kGroup;
constexpr uint32_t kSizeBits = kHH | kH | kW | kL | kI32 | kLL | kLongDouble | kZ | kJ | kPtrDiff;

// Conversion characters in table order.
enum Conv : int { kD, kI, kU, kO, kX, kXUpper, kC, kCWide, kS, kSWide, kP, kF, kE, kEUpper, kG, kGUpper };
constexpr char kConvChars[] = "diuoxXcCsSpfeEgG";
// Largest width and precision a conversion keeps.
constexpr int kMaxField = 4095;

enum Mode : int { kPlain = 0, kOwnType = 1, kFullLength = 2 };

struct Spec {
  uint32_t flags;
  int width;  // 0: none
  int prec;   // -1: none
  int conv;
};

// The caller's argument list, passed by reference so that every step advances it.
struct Args {
  va_list ap;
};

// Parses the conversion directive that follows a '%' (flags, width, precision, size, conversion
// character), taking '*' values from args. Returns the position after the
// conversion character, or null when the conversion character is unknown.
template <class T>
const T* ParseSpec(const T* f, Spec& spec, Args& args);

// Removes and repairs what the conversion does not allow, reporting each kind of
// misuse once, gives it its default size and resolves the "t" functions' own
// type for characters and strings (narrowOutput: the output is char).
void Validate(Spec& spec, int mode, bool narrowOutput);

enum class Sink { kFixed, kHeap, kBuffer };

// The output of one call. pos is the logical length (it keeps counting past the
// end once the output no longer fits); the text stored always ends at a slot
// inside the array, recorded in filled once the output has overflowed.
template <class T>
class Out {
 public:
  // Sets up the sink the core's arguments select; false when nothing can be
  // written at all (a fixed size of 0 or from 2^63 up, or no first heap block).
  bool Setup(T* text, size_t size, void* holder, int mode);
  // Terminates the text, reports a truncation and gives the call's result.
  int Finish();

  // Writes n characters of s; narrow text that must not be cut inside a UTF-8
  // character when it does not fit passes wholeUtf8.
  void Put(const T* s, size_t n, bool wholeUtf8 = false) {
    if (n <= m_room) {
      std::memcpy(m_base + m_pos, s, n * sizeof(T));
      m_pos += n;
      m_room -= n;
    } else {
      PutSlow(s, n, wholeUtf8);
    }
  }
  void Put(T c) {
    if (m_room != 0) {
      m_base[m_pos++] = c;
      --m_room;
    } else {
      PutSlow(&c, 1, false);
    }
  }
  void Fill(T c, size_t n);

  // For conversions that encode in place: true when n more characters fit
  // (growing the sink if it can), after which they are written at Cursor() and
  // committed with Advance(n). When they don't fit, up to Room() characters may
  // be written at Cursor() and Overflow(stored, n) records the cut.
  bool Reserve(size_t n) { return n <= m_room || Grow(n); }
  T* Cursor() const { return m_base + (m_overflow ? m_filled : m_pos); }
  size_t Room() const { return m_room; }
  void Advance(size_t n) {
    m_pos += n;
    m_room -= n;
  }
  void Overflow(size_t stored, size_t n);
  // Counts n characters that could not be produced at all, as a failed growth.
  void Lost(size_t n);

  // The "%/" conversion: a '/' unless the text before the cursor already ends
  // in a separator.
  void PathSeparator();

  // A string argument of the output's own type may point into the text this
  // call appends to, which growth can move. When it does, s is set to where that
  // text is now, *bound to the characters it has before the old terminator, and
  // the result is the offset to re-apply after Reserve (npos when it is not).
  static constexpr size_t npos = ~size_t{0};
  size_t Alias(const T*& s, size_t* bound) const;
  const T* Rebase(size_t offset) const { return m_base + offset; }

 private:
  void PutSlow(const T* s, size_t n, bool wholeUtf8);
  bool Grow(size_t n);

  T* m_base = nullptr;  // start of the text (the sink's earlier text included)
  size_t m_pos = 0;
  size_t m_room = 0;  // characters that fit before the terminator slot
  size_t m_filled = 0;
  bool m_overflow = false;
  bool m_growable = false;
  bool m_failed = false;  // a buffer or heap sink could not grow
  Sink m_sink = Sink::kFixed;
  int m_mode = kPlain;
  T** m_heap = nullptr;
  size_t m_heapCap = 0;
  buff_of<T>* m_buffer = nullptr;
  // Earlier text that arguments may point into: its old address range, and where
  // it lives now (null: at m_base, following growth).
  bool m_aliasing = false;
  uintptr_t m_aliasLo = 0;
  uintptr_t m_aliasHi = 0;
  const T* m_aliasText = nullptr;
  T* m_aside = nullptr;              // a replaced buffer's old block, freed at the end
  T m_saved[BuffOfAccess::kInline];  // a replaced buffer's old inline text
};

// Conversions: writes the argument of one validated spec.
template <class T>
void ConvertInteger(Out<T>& out, const Spec& spec, Args& args);
template <class T>
void ConvertCharacter(Out<T>& out, const Spec& spec, Args& args);
template <class T>
void ConvertString(Out<T>& out, const Spec& spec, Args& args);
template <class T>
void ConvertFloat(Out<T>& out, const Spec& spec, Args& args);

// The two cores. Without a holder, text is the caller's array of size
// characters. With one, size 1 selects the heap-string sink (holder: the T** of
// the string) and any other size the buffer sink (holder: the buff_of<T>); text
// is then null for a new string or a replaced buffer, or its current text to
// append to it. Returns the length as the front ends document it.
template <class T>
int Core(T* text, size_t size, void* holder, int mode, const T* fmt, va_list ap);

// Quiet length of the UTF-8 character at s (1 for an invalid byte), looking at
// no more than avail bytes.
inline size_t Utf8CharLength(const unsigned char* s, size_t avail) {
  unsigned b0 = s[0];
  auto cont = [&](size_t i) { return i < avail && (s[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 1;
  if (b0 == 0xE0) return (avail > 1 && s[1] >= 0xA0 && s[1] <= 0xBF && cont(2)) ? 3 : 1;
  if (b0 >= 0xE1 && b0 <= 0xEF) return (cont(1) && cont(2)) ? 3 : 1;
  return 1;
}

// Where a cut of the UTF-8 text s (bound bytes long at most) after `at` bytes has
// to go back to so that it falls between characters. A byte that is not a
// continuation byte always starts a character, and a character is at most 3 bytes
// long, so two steps back find the character the cut would split, if any.
inline size_t CharBoundary(const unsigned char* s, size_t at, size_t bound) {
  for (size_t back = 1; back <= 2 && back <= at; ++back) {
    size_t start = at - back;
    if ((s[start] & 0xC0) != 0x80) return start + Utf8CharLength(s + start, bound - start) > at ? start : at;
  }
  return at;
}

}  // namespace vek::prf
