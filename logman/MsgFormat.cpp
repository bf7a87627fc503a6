// Message formats: keyword table, the default format and the configuration tokens.
#include "logman/MsgFormat.h"

#include <cstring>

#include "logman/LogText.h"

namespace vek::log {

// The row with id -1 must stay last: both lookups stop on it, and its null name must not reach the
// comparison in FindMsgKeyword.
const MsgKeyword g_MsgKeywords[] = {
    {kMsgTab, "tab", "\t"},
    {kMsgCrnl, "crnl", "\n"},
    {kMsgLogNumber, "lognumber", "%d"},
    {kMsgProcName, "procname", "%s"},
    {kMsgProcId, "procid", "%d"},
    {kMsgFileName, "filename", "%s"},
    {kMsgFile, "file", "%s"},
    {kMsgLine, "line", "%d"},
    {kMsgDate, "date", "%02d/%02d/%02d"},
    {kMsgTime, "time", "%d"},
    {kMsgThreadName, "threadname", "%s"},
    {kMsgThreadId, "threadid", "%d"},
    {kMsgMessage, "message", "%s"},
    {kMsgModuleName, "modulename", "%s"},
    {kMsgLevel, "level", "%s"},
    {kMsgMemSize, "memsize", "%.1fMB"},
    {-1, nullptr, nullptr},
};

const char* const g_LevelNames[7] = {"Unknown", "Fatal error", "Error", "Assert",
                                     "Event",   "Warning",     "Trace"};

namespace {

const MsgKeyword* keyword_row(int32_t id) noexcept {
  for (const MsgKeyword* row = g_MsgKeywords; row->id != -1; ++row) {
    if (row->id == id) return row;
  }
  return nullptr;
}

// Entries of the default format: keywords by name, the others literal.
const char* const kDefaultFormat[] = {
    "lognumber", "> ", "message", "Mod: ", "modulename", "Src: ", "file", "line", "Time: ", "time", "\n"};

}  // namespace

// The match is exact and case-sensitive. Since -1 means not found and callers test the sign,
// keyword ids must not be negative.
int32_t FindMsgKeyword(std::string_view name) noexcept {
  for (const MsgKeyword* row = g_MsgKeywords; row->id != -1; ++row) {
    if (name == row->name) return row->id;
  }
  return -1;
}

// An unquoted number adds no item but changes the last one, so it has to follow the item it
// formats.
HRESULT CMsgFormat::AddItem(std::string_view token, bool quoted) {
  if (quoted) {
    CMsgItem item;
    item.text.assign(token);
    m_items.push_back(std::move(item));
    return S_OK;
  }
  int32_t number = 0;
  // A value of 0 is not taken as a width; the token goes on to the keyword lookup, where "0"
  // matches no row and fails.
  if (parse_decimal(token, &number) != 0 && number != 0) {
    // Widened before negation because the lowest 32-bit value, -2147483648, has no positive 32-bit
    // counterpart.
    int64_t magnitude = number < 0 ? -static_cast<int64_t>(number) : number;
    if (m_items.empty() || magnitude > static_cast<int64_t>(kMaxItemWidth)) return E_FAIL;
    CMsgItem& last = m_items.back();
    last.width = static_cast<uint32_t>(magnitude);
    // The mode comes from the token's first character because the parsed number cannot tell "+20"
    // from "20": the first gives kPad, the second kPadCut, both with width 20.
    last.mode = token[0] == '-' ? WidthMode::kCut : token[0] == '+' ? WidthMode::kPad : WidthMode::kPadCut;
    char tail = token.back();
    if (tail == 'r') last.right = true;
    if (tail == 'l') last.keepLeft = true;
    return S_OK;
  }
  int32_t id = FindMsgKeyword(token);
  if (id < 0) return E_FAIL;
  for (const CMsgItem& existing : m_items) {
    if (existing.id == id) {
      // A repeated keyword starts with the width, mode and flags its first occurrence has by now.
      // The return after push_back also ends the loop, whose iterators the insertion may have
      // invalidated.
      CMsgItem copy = existing;
      m_items.push_back(std::move(copy));
      return S_OK;
    }
  }
  CMsgItem item;
  item.id = id;
  item.format = keyword_row(id)->format;
  m_items.push_back(std::move(item));
  return S_OK;
}

// Appends to the items already present without clearing them. Entries that match no keyword name,
// such as "Mod: " or "\n", become literal text.
void CMsgFormat::SetDefault() {
  for (const char* entry : kDefaultFormat) {
    int32_t id = FindMsgKeyword(entry);
    CMsgItem item;
    if (id >= 0) {
      item.id = id;
      item.format = keyword_row(id)->format;
    } else {
      item.text = entry;
    }
    m_items.push_back(std::move(item));
  }
}

}  // namespace vek::log
