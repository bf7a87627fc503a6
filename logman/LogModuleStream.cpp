// The stream operators of the log module: typed values and manipulators that
// each thread builds its own line from.
#include <charconv>
#include <cstring>

#include "RmUtf8.h"
#include "logman/LogManager.h"
#include "logman/LogModule.h"
#include "logman/LogText.h"

namespace vek::log {

namespace {

// Longest UTF-8 text a wide value contributes.
constexpr int kMaxWideBytes = 1999;

}  // namespace

ILogModule& CLogModule::operator<<(ELogManip manipulator) {
  // An end closes the thread's open line in every state: a line begun before the
  // manager was disabled gives the module lock back (and writes nothing).
  if (manipulator == lmEnd) {
    EndRecord(FindRecord());
    return *this;
  }
  if (!Active()) return *this;
  switch (manipulator) {
    case lmBegin: {
      CThreadData* rec = FindOrCreateRecord();
      if (rec != nullptr) BeginRecord(*rec);
      break;
    }
    case lmSource: {
      CThreadData* rec = FindRecord();
      if (rec != nullptr) rec->sourceState = 1;
      break;
    }
    case lmFatalError:
    case lmError:
    case lmEvent:
    case lmWarning:
    case lmAssert:
    case lmTrace: {
      CThreadData* rec = FindRecord();
      if (rec != nullptr) rec->level = LevelOfManip(manipulator);
      break;
    }
    default:
      break;
  }
  return *this;
}

void CLogModule::AppendNumber(CThreadData& rec, int64_t value, bool isUnsigned) {
  // After lmSource << "a.cpp", the state is 2: a following 42 becomes the source line and resets
  // the state to 0, so a 7 after it is line text again.
  if (rec.sourceState == 2) {
    rec.sourceLine = value;
    rec.sourceState = 0;
    return;
  }
  // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
  // room. It writes no terminator; the length comes from r.ptr.
  char digits[24];
  std::to_chars_result r = isUnsigned
                               ? std::to_chars(digits, digits + sizeof(digits), static_cast<uint64_t>(value))
                               : std::to_chars(digits, digits + sizeof(digits), value);
  AppendText(rec, digits, static_cast<size_t>(r.ptr - digits));
}

// The cast to int64_t keeps all bits, and IsUnsigned makes AppendNumber cast back, so a size_t
// above INT64_MAX still prints as a positive number. An unsigned char prints as a number, 65 as
// "65", while a char adds its character.
#define VEK_STREAM_NUMBER(Type, IsUnsigned)                                          \
  ILogModule& CLogModule::operator<<(Type value) {                                   \
    if (!Active()) return *this;                                                     \
    CThreadData* rec = FindRecord();                                                 \
    if (rec != nullptr) AppendNumber(*rec, static_cast<int64_t>(value), IsUnsigned); \
    return *this;                                                                    \
  }

VEK_STREAM_NUMBER(size_t, true)
VEK_STREAM_NUMBER(unsigned char, true)
VEK_STREAM_NUMBER(unsigned int, true)
VEK_STREAM_NUMBER(int, false)
VEK_STREAM_NUMBER(long, false)
#undef VEK_STREAM_NUMBER

ILogModule& CLogModule::operator<<(double value) {
  if (!Active()) return *this;
  CThreadData* rec = FindRecord();
  if (rec == nullptr) return *this;
  char text[30];
  size_t n = format_to(text, sizeof(text), "%f", value);
  AppendText(*rec, text, n);
  return *this;
}

ILogModule& CLogModule::operator<<(bool value) {
  if (!Active()) return *this;
  CThreadData* rec = FindRecord();
  if (rec == nullptr) return *this;
  if (rec->sourceState == 2) {
    rec->sourceLine = value ? 1 : 0;
    rec->sourceState = 0;
  } else {
    AppendText(*rec, value ? "true" : "false", value ? 4 : 5);
  }
  return *this;
}

ILogModule& CLogModule::operator<<(char value) {
  if (!Active()) return *this;
  CThreadData* rec = FindRecord();
  if (rec == nullptr) return *this;
  if (rec->sourceState == 2) {
    rec->sourceLine = value;
    rec->sourceState = 0;
  } else {
    AppendText(*rec, &value, 1);
  }
  return *this;
}

ILogModule& CLogModule::operator<<(const void* value) {
  if (!Active()) return *this;
  CThreadData* rec = FindRecord();
  if (rec == nullptr) return *this;
  // An address is no line number, so 0 is stored; the state still returns to 0, or the next number
  // would be taken as the line.
  if (rec->sourceState == 2) {
    rec->sourceLine = 0;
    rec->sourceState = 0;
    return *this;
  }
  if (value == nullptr) {
    AppendText(*rec, "(null)", 6);
  } else if (!m_manager->PointerDump()) {
    AppendText(*rec, "[ptr]", 5);
  } else {
    char text[32];
    size_t n = format_to(text, sizeof(text), "%p", value);
    AppendText(*rec, text, n);
  }
  return *this;
}

ILogModule& CLogModule::operator<<(const char16_t* value) {
  if (!Active()) return *this;
  CThreadData* rec = FindRecord();
  if (rec == nullptr) return *this;
  if (value == nullptr) {
    AppendText(*rec, "null", 4);
    return *this;
  }
  char text[kMaxWideBytes + 1];
  wcs_to_u8str(value, text, sizeof(text));
  AppendText(*rec, text, std::strlen(text));
  return *this;
}

ILogModule& CLogModule::operator<<(const char* value) {
  if (!Active()) return *this;
  CThreadData* rec = FindRecord();
  if (rec == nullptr) return *this;
  // Replaced before the state test, so a null source file is recorded as "null" too.
  if (value == nullptr) value = "null";
  if (rec->sourceState == 1) {
    try {
      rec->sourceFile = value;
    } catch (const std::bad_alloc&) {
    }
    // The state advances even if storing the name failed; otherwise the line number that follows
    // would end up in the text.
    rec->sourceState = 2;
  } else {
    AppendText(*rec, value, std::strlen(value));
  }
  return *this;
}

}  // namespace vek::log
