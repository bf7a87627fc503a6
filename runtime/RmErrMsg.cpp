// The user-interface-language messages of the error table: the message file read
// line by line through the record-file API, each entry's message stored in its
// row. The file comes from outside: lines are bounded, and every fault in one
// only skips that line.
#include "Engine/Include/RmErrMsg.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "Engine/Include/RmErrRec.h"
#include "Engine/Include/RmFolders.h"
#include "Engine/Include/RmMemLeak.h"
#include "Engine/Include/RmString.h"
#include "Engine/Include/Vekfile.h"
#include "Engine/Include/buff_of.h"
#include "runtime/RmErrMsg.h"
#include "runtime/RmErrTable.h"
#include "runtime/RmReport.h"

namespace vek {
namespace {

constexpr size_t kReadChunk = 512;

// The error-log lines these faults have always carried.
constexpr int kLineUnknownSymbol = 552;
constexpr int kLineSymbolTwice = 556;
constexpr int kLineAfterQuote = 491;

char s_language[4];  // the current language, empty when none is loaded

void record_fault(std::string_view text, int line) {
  _kVekSetError(API_FILEFORMAT_ERR | VEK_ERR_TEXTLEN_FLAG, static_cast<int>(text.size()), text.data(),
                kVekErrNormal, "RmErr", line);
}

bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\0'; }
bool starts_comment(std::string_view s) noexcept {
  return !s.empty() && (s[0] == ';' || s[0] == '#' || s.substr(0, 2) == "//");
}

// One line of the file: its text without the line end, and whether a line feed
// ended it (the last line may lack one).
struct Line {
  std::string_view body;
  bool feed;
};

// Reads the file in chunks and hands out its lines.
class CLineReader {
 public:
  explicit CLineReader(VEKHANDLE h) noexcept : m_file(h) {}

  bool Next(Line& line) noexcept {
    m_buffer.remove_at(0, m_taken);
    m_taken = 0;
    if (m_dropRest && !DropRest()) return false;
    size_t length;
    bool feed = false;
    for (;;) {
      const void* lf = std::memchr(m_buffer.str(), '\n', m_buffer.size());
      if (lf != nullptr) {
        length = static_cast<size_t>(static_cast<const char*>(lf) - m_buffer.str());
        feed = true;
        m_taken = length + 1;
        break;
      }
      if (m_end) {
        if (m_buffer.size() == 0) return false;
        length = m_taken = m_buffer.size();
        break;
      }
      if (!Fill()) {  // the buffer cannot grow: keep what fits, drop the rest
        vek::report("buff_r added");
        length = m_taken = m_buffer.size();
        m_dropRest = true;
        break;
      }
    }
    // Carriage returns before the line feed are part of the line end.
    if (feed) {
      while (length > 0 && m_buffer.str()[length - 1] == '\r') --length;
    }
    line.body = std::string_view(m_buffer.str(), length);
    line.feed = feed;
    return true;
  }

 private:
  // Appends one chunk; false when the buffer cannot grow. The end of the file
  // (or a failed read) sets m_end.
  bool Fill() noexcept {
    char* room = m_buffer.reserve_add(kReadChunk);
    if (room == nullptr) return false;
    unsigned got = 0;
    if (kVekRead(m_file, room, kReadChunk, &got) != 0 || got == 0) {
      m_end = true;
      return true;
    }
    m_buffer.added(got);
    return true;
  }

  // Drops what is left of a line that was cut; false at the end of the file.
  bool DropRest() noexcept {
    for (;;) {
      const void* lf = std::memchr(m_buffer.str(), '\n', m_buffer.size());
      if (lf != nullptr) {
        m_buffer.remove_at(0, static_cast<size_t>(static_cast<const char*>(lf) - m_buffer.str()) + 1);
        m_dropRest = false;
        return true;
      }
      m_buffer.reset();
      if (m_end || !Fill() || m_end) return false;
    }
  }

  VEKHANDLE m_file;
  buff_of<char> m_buffer;
  size_t m_taken = 0;  // bytes of the line handed out last, line end included
  bool m_end = false;
  bool m_dropRest = false;
};

// A quoted value from s[0] (the quote): the value without its quotes, and what
// follows the closing quote through *after (empty when the quote is not closed).
std::string unquote(std::string_view s, bool feed, std::string_view* after) {
  const char quote = s[0];
  std::string out;
  size_t i = 1;
  for (;;) {
    if (i >= s.size()) {
      // No closing quote: the value runs to the end of the line.
      if (feed) out += '\n';
      *after = {};
      return out;
    }
    const char c = s[i];
    if (c == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        out += quote;
        i += 2;
        continue;
      }
      *after = s.substr(i + 1);
      return out;
    }
    if (c == '\\' && i + 1 < s.size()) {
      const char next = s[i + 1];
      if (next == 'n') {
        out += '\n';
        i += 2;
        continue;
      }
      if (next == quote || next == '\\') {
        out += next;
        i += 2;
        continue;
      }
    }
    out += c;
    ++i;
  }
}

char* owned_copy(const std::string& value) noexcept {
  auto* copy = static_cast<char*>(D_RmAlloc(value.size() + 1));
  if (copy != nullptr) std::memcpy(copy, value.c_str(), value.size() + 1);
  return copy;
}

// What the reader has met so far.
struct ParseState {
  bool headerSeen = false;
  bool entrySeen = false;
};

// Handles one line; false when it ends the reading.
bool parse_line(const Line& line, ParseState& state) {
  std::string_view s = line.body;
  if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  while (!s.empty() && is_blank(s[0])) s.remove_prefix(1);
  if (s.empty() || starts_comment(s)) return true;
  if (s[0] == '[') {
    // One header before the first entry is allowed; any other ends the file.
    if (state.headerSeen || state.entrySeen) return false;
    state.headerSeen = true;
    return true;
  }
  state.entrySeen = true;
  const size_t symbolEnd = std::min(s.find_first_of(" \t="), s.size());
  const std::string_view symbol = s.substr(0, symbolEnd);
  errsym* row = find_err_sym_by_symbol(symbol.data(), symbol.size());
  if (row == nullptr) {
    record_fault(symbol, kLineUnknownSymbol);
    return true;
  }
  s.remove_prefix(symbolEnd);
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '=')) s.remove_prefix(1);
  if (s.empty()) return true;  // nothing after the separators: no message

  std::string value;
  if (s[0] == '"' || s[0] == '\'') {
    std::string_view after;
    value = unquote(s, line.feed, &after);
    while (!after.empty() && is_blank(after[0])) after.remove_prefix(1);
    if (!after.empty() && !starts_comment(after)) record_fault(after, kLineAfterQuote);
  } else {
    // An unquoted value is the whole rest of the line, its line feed included.
    value.assign(s);
    if (line.feed) value += '\n';
  }
  if (row->uiMessage != nullptr) {
    record_fault(symbol, kLineSymbolTwice);
    return true;
  }
  row->uiMessage = owned_copy(value);
  return true;
}

// A language becomes part of a file name: only a plain short name may.
bool is_language_name(const char* language) noexcept {
  if (*language == 0) return false;
  for (const char* p = language; *p != 0; ++p) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool load_ui_messages(const char* path) noexcept {
  void* saved = kVekSaveError();
  VEKHANDLE h = 0;
  const VEKERR opened = kVekOpenU8(path, 2, &h);
  kVekRestoreError(saved);
  if (opened != 0) return false;
  try {
    CLineReader reader(h);
    ParseState state;
    Line line;
    while (reader.Next(line) && parse_line(line, state)) {
    }
  } catch (const std::bad_alloc&) {
    vek::report("buff_r added");  // a value that cannot be held ends the reading
  }
  kVekClose(h);
  return true;
}

}  // namespace vek

extern "C" {

VEK_API void load_UIlang_strings(const char* language) {
  if (language == nullptr || std::strcmp(language, vek::s_language) == 0) return;
  free_UIlang_strings();
  if (!vek::is_language_name(language)) return;
  char folder[4096];
  if (RmGetDataPath(folder, sizeof folder) != 0) return;
  buff_of<char> path(folder);
  path.add("ErrMsg_");
  path.add(language);
  path.add(".txt");
  if (!vek::load_ui_messages(path.str())) return;
  strcpy_r(vek::s_language, sizeof vek::s_language, language);
}

VEK_API void free_UIlang_strings() {
  vek::s_language[0] = 0;
  errsym* table = vek::error_table();
  for (size_t i = 0; i < vek::error_table_rows(); ++i) {
    D_RmFree(table[i].uiMessage);
    table[i].uiMessage = nullptr;
  }
}

}  // extern "C"
