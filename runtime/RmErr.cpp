// Error recording: codes, joined texts and the XML trace of the thread's error
// state, the error log line, error sections, and saving and restoring the state.
#include <cstring>
#include <functional>
#include <new>

#include "Engine/Include/ApiTrace.h"
#include "Engine/Include/ILogModule.h"
#include "Engine/Include/RmErrRec.h"
#include "Engine/Include/RmMemLeak.h"
#include "Engine/Include/RmTls.h"
#include "Engine/Include/VekErr.h"
#include "runtime/RmErrDump.h"
#include "runtime/RmThreadRecord.h"

namespace {

// Source name and lines of the library's own log lines about errors.
constexpr const char* kSource = "RmErr";
constexpr int kErrorLineAt = 84;
constexpr int kMismatchAt = 249;
constexpr int kLevelNotZeroAt = 274;

// End-of-list warnings say "nothing more", not that anything went wrong: they are
// kept out of the XML trace.
bool IsEndOfList(VEKERR code) {
  return code == FILE_NOMORE_WARN || code == CHR_NOMORE_WARN || code == IMG_NOMORE_WARN ||
         code == SPL_NOMORE_WARN || code == YORN_NOMORE_WARN;
}

// Appends "0x" and the lower-case hexadecimal digits of value, as "%#x" does.
void AddHex(buff_of<char>& out, uint32_t value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  char text[12] = {'0', 'x'};
  for (int i = 0; i < n; ++i) text[2 + i] = digits[n - 1 - i];
  out.add(text, static_cast<size_t>(2 + n));
}

void AddUpperHex(buff_of<char>& out, uint32_t value) {
  char text[12] = {'0', 'X'};
  int n = 0;
  char digits[10];
  do {
    digits[n++] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (int i = 0; i < n; ++i) text[2 + i] = digits[n - 1 - i];
  out.add(text, static_cast<size_t>(2 + n));
}

void AddDecimal(buff_of<char>& out, int value) {
  char text[12];
  int n = 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    text[sizeof text - 1 - n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text[sizeof text - 1 - n++] = '-';
  out.add(text + sizeof text - n, static_cast<size_t>(n));
}

// count blanks, in pieces small enough not to count as a misuse of add().
void AddBlanks(buff_of<char>& out, int count) {
  while (count > 0) {
    int piece = count < 100 ? count : 100;
    out.add(' ', piece);
    count -= piece;
  }
}

// The error line of the log and the dump file:
// "%s(%d):error code = %#X (%s) \"%.*s\"\n".
void FormatErrorLine(buff_of<char>& out, const char* file, int line, VEKERR code, const char* symbol,
                     const char* text, size_t len) {
  out.add(file != nullptr ? file : "");
  out.add('(', 1);
  AddDecimal(out, line);
  out.add("):error code = ");
  AddUpperHex(out, code);
  out.add(" (");
  out.add(symbol != nullptr ? symbol : "(null)");
  out.add(") \"");
  out.add(text, len);
  out.add("\"\n");
}

// Adds text to the joined texts unless it is already the whole, the first or the
// last entry (checked only when check_repeats).
void JoinText(buff_of<char>& joined, const char* text, size_t len, bool check_repeats) {
  const char* have = joined.str();
  const size_t size = joined.size();
  if (check_repeats && size >= len) {
    if (size == len && std::memcmp(have, text, len) == 0) return;
    if (size > len + 2 && have[len] == ';' && std::memcmp(have, text, len) == 0) return;
    if (size >= len + 2 && have[size - len - 2] == ';' && std::memcmp(have + size - len, text, len) == 0)
      return;
  }
  if (size != 0) joined.add("; ", 2);
  joined.add(text, len);
}

// True when text lies inside the buffer's text: appending to that buffer may
// move it, so such a text is copied first.
bool Inside(const buff_of<char>& b, const char* text) {
  const std::less<const char*> before;
  return !before(text, b.str()) && before(text, b.str() + b.size() + 1);
}

bool HasName(const ERRSECTION& s) { return s.m_Name != nullptr && s.m_Name[0] != '\0'; }

// Writes the start tag of s (without its closing '>') and marks it open. A
// section without a name writes nothing.
void WriteStartTag(buff_of<char>& xml, ERRSECTION& s) {
  s.m_Open = 1;
  if (!HasName(s)) return;
  AddBlanks(xml, s.m_Level);
  xml.add('<', 1);
  xml.add(s.m_Name);
  if (s.m_Attributes != nullptr && s.m_Attributes[0] != '\0') {
    if (s.m_Attributes[0] != ' ') xml.add(' ', 1);
    xml.add(s.m_Attributes);
  }
}

// Writes the start tags of the sections not open yet, outermost first, each
// closed with ">" and a line feed. Open sections always form the outer part of
// the chain, so the ones to write are the innermost few.
void OpenPendingSections(buff_of<char>& xml, ERRSECTION& innermost) {
  int pending = 0;
  for (ERRSECTION* s = &innermost; s != nullptr && s->m_Level > 0 && !s->m_Open; s = s->m_Next) ++pending;
  for (int depth = pending - 1; depth >= 0; --depth) {
    ERRSECTION* s = &innermost;
    for (int i = 0; i < depth; ++i) s = s->m_Next;
    bool named = HasName(*s);
    WriteStartTag(xml, *s);
    if (named) xml.add(">\n", 2);
  }
}

void AppendXml(APIERROR& e, VEKERR code, const char* symbol, uint32_t ext, const char* text, size_t len,
               bool raw) {
  buff_of<char>& xml = e.m_Xml;
  if (xml.size() != 0) xml.add('\n', 1);
  OpenPendingSections(xml, e.m_Section);
  AddBlanks(xml, e.m_Section.m_Level);
  if (VEK_IS_ERROR(code))
    xml.add("<error code=\"", 13);
  else
    xml.add("<warning code=\"", 15);
  AddHex(xml, code);
  xml.add('"', 1);
  if (symbol != nullptr) {
    // Table symbols are identifiers: escaping them would change nothing.
    xml.add(" sym=\"", 6);
    xml.add(symbol);
    xml.add('"', 1);
  }
  if (ext != 0) {
    xml.add(" ext=\"", 6);
    AddHex(xml, ext);
    xml.add('"', 1);
  }
  if (len != 0) {
    if (raw) {
      if (text[0] != ' ') xml.add(' ', 1);
      xml.add(text, len);
    } else {
      xml.add_attribute("str", text, static_cast<int>(len));
    }
  }
  xml.add("/>", 2);
}

// The symbol of code and whether the code counts as a warning (in the table,
// error bit clear). With the trace of the lookup switched on this asks
// RmGetErrorInfo, which writes the lookup's trace lines; otherwise the table
// is read directly, which gives the same answer without the classification.
bool LookUp(VEKERR code, const char** symbol) {
  const int module = vek::thread_record()->m_ApiLevel == 0 ? VEKMOD_KERNEL_API : VEKMOD_DEFAULT;
  if (vek::log_module(module) != nullptr) return RmGetErrorInfo(code, symbol) == RCI_WARNING;
  const errsym* row = FindErrSym(code);
  *symbol = row != nullptr ? row->symbol : nullptr;
  return row != nullptr && !VEK_IS_ERROR(code);
}

void LogSectionProblem(int at, const char* fmt, int a, int b) {
  if (ILogModule* log = vek::log_module(VEKMOD_DEFAULT)) log->Print(llError, kSource, at, fmt, a, b);
}

char* Duplicate(const char* text) { return text != nullptr ? D_rm_strdup(text) : nullptr; }

void ReleaseTexts(ERRSECTION& s) {
  D_RmFree(s.m_Name);
  D_RmFree(s.m_Attributes);
  s.m_Name = nullptr;
  s.m_Attributes = nullptr;
}

// Closes the innermost section: "/>" in the empty form when its start tag is
// pending, else an end tag when it was written; then the next outer section
// becomes the innermost.
void CloseInnermost(APIERROR& e, bool empty_form) {
  ERRSECTION& s = e.m_Section;
  buff_of<char>& xml = e.m_Xml;
  if (s.m_Open && HasName(s)) {
    if (empty_form) {
      xml.add("/>", 2);
    } else {
      xml.add('\n', 1);
      AddBlanks(xml, s.m_Level);
      xml.add("</", 2);
      xml.add(s.m_Name);
      xml.add('>', 1);
    }
  }
  ReleaseTexts(s);
  if (ERRSECTION* outer = s.m_Next) {
    s = *outer;
    D_RmFree(outer);
  } else {
    s = ERRSECTION{0, 0, nullptr, nullptr, nullptr};
  }
}

}  // namespace

extern "C" {

VEK_API VEKERR _kVekSetError(VEKERR code, int arg, const char* text, int mode, const char* file, int line) {
  const bool length_given = (code & VEK_ERR_TEXTLEN_FLAG) != 0;
  code &= ~VEK_ERR_TEXTLEN_FLAG;
  if (code == VEK_OK) return VEK_OK;
  APIERROR& e = vek::thread_record()->m_Error;
  if (text == nullptr && (code == e.m_First || code == e.m_Last) && e.m_Fresh == 0) {
    e.m_Last = code;
    return code;
  }

  size_t len = 0;
  uint32_t ext = static_cast<uint32_t>(arg);
  if (text == nullptr) {
    text = "";
  } else if (length_given) {
    // The text need not end after arg bytes, but it may not end before them.
    len = arg > 0 ? strnlen(text, static_cast<size_t>(arg)) : 0;
    ext = 0;
  } else {
    len = std::strlen(text);
  }

  // A text read from this state (the joined texts or the trace) would move when
  // they grow below.
  buff_of<char> own;
  if (len != 0 && (Inside(e.m_Text, text) || Inside(e.m_Xml, text))) {
    own.set(text, len);
    text = own.str();
    len = own.size();
  }

  const char* symbol = nullptr;
  const bool warning = LookUp(code, &symbol);

  if (mode != kVekErrSilent) {
    ILogModule* log = !warning ? vek::log_module(VEKMOD_KERNEL_API) : nullptr;
    const bool dump = vek::error_dump_on();
    if (log != nullptr || dump) {
      buff_of<char> entry(256);
      FormatErrorLine(entry, file, line, code, symbol, text, len);
      if (log != nullptr) {
        log->BeginLine("%s", entry.str());
        log->EndLine(llError, kSource, kErrorLineAt);
      }
      if (dump) vek::dump_error_line(entry.str(), entry.size());
    }
  }

  if (len != 0) JoinText(e.m_Text, text, len, mode != kVekErrRawXml);
  if (!IsEndOfList(code)) AppendXml(e, code, symbol, ext, text, len, mode == kVekErrRawXml);

  if (e.m_First == VEK_OK || (!VEK_IS_ERROR(e.m_First) && VEK_IS_ERROR(code))) {
    e.m_First = code;
    e.m_Ext = ext;
  }
  e.m_Fresh = 0;
  e.m_Last = code;
  return code;
}

VEK_API void* kVekSaveError() {
  APIERROR& e = vek::thread_record()->m_Error;
  void* block = D_RmAlloc(sizeof(APIERROR));
  if (block == nullptr) return nullptr;
  APIERROR* copy = new (block) APIERROR(e);
  e.m_Last = VEK_OK;
  return copy;
}

VEK_API void kVekForgetError(void*& saved) {
  if (saved != nullptr) {
    APIERROR* copy = static_cast<APIERROR*>(saved);
    copy->~APIERROR();
    D_RmFree(copy);
  }
  saved = nullptr;
}

VEK_API void kVekRestoreError(void*& saved) {
  if (saved != nullptr)
    FirstErrorInheritsFromSecond(vek::thread_record()->m_Error, *static_cast<APIERROR*>(saved));
  kVekForgetError(saved);
}

VEK_API int kVekStartErrorSection(const char* name, const char* attributes) {
  APIERROR& e = vek::thread_record()->m_Error;
  ERRSECTION& s = e.m_Section;
  if (s.m_Level > 0) {
    if (s.m_Name == nullptr)
      if (ILogModule* log = vek::log_module(VEKMOD_DEFAULT))
        log->Print(llError, kSource, kLevelNotZeroAt, "XMLLEVEL not zero");
    // Every open level is kept, named or not, so that nothing it owns is lost.
    auto* outer = static_cast<ERRSECTION*>(D_RmAlloc(sizeof(ERRSECTION)));
    if (outer == nullptr) return s.m_Level + 1;  // nothing opened: stopping it is a mismatch
    *outer = s;
    s.m_Next = outer;
  }
  s.m_Level += 1;
  s.m_Open = 0;
  s.m_Name = Duplicate(name);
  s.m_Attributes = Duplicate(attributes);
  e.m_Fresh = 1;
  return s.m_Level;
}

VEK_API void kVekStopErrorSection(int level, bool writeEmpty) {
  APIERROR& e = vek::thread_record()->m_Error;
  const int innermost = e.m_Section.m_Level;
  if (level != innermost)
    LogSectionProblem(kMismatchAt, "XMLLEVEL %d not matching section %d", innermost, level);
  // A level that is not open names nothing to close.
  if (innermost == 0 || level > innermost) return;
  while (e.m_Section.m_Level > level && e.m_Section.m_Level > 0) CloseInnermost(e, false);
  if (e.m_Section.m_Level == 0) {
    e.m_Fresh = 0;
    return;
  }
  bool empty_form = false;
  if (writeEmpty && !e.m_Section.m_Open && HasName(e.m_Section)) {
    buff_of<char>& xml = e.m_Xml;
    if (xml.size() != 0) xml.add('\n', 1);
    // The outer sections not written yet get their full start tags first.
    ERRSECTION& s = e.m_Section;
    if (s.m_Next != nullptr) OpenPendingSections(xml, *s.m_Next);
    WriteStartTag(xml, s);
    empty_form = true;
  }
  CloseInnermost(e, empty_form);
  e.m_Fresh = 0;
}

}  // extern "C"
