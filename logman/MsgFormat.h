// Message formats: the ordered items (keywords and literal texts, each with an
// optional width rule) that a module renders each log line by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VekCom.h"

namespace vek::log {

enum MsgKeywordId : int32_t {
  kMsgLiteral = -1,
  kMsgTab = 0,
  kMsgCrnl = 1,
  kMsgLogNumber = 2,
  kMsgProcName = 3,
  kMsgProcId = 4,
  kMsgFileName = 5,
  kMsgFile = 6,
  kMsgLine = 7,
  kMsgDate = 8,
  kMsgTime = 9,
  kMsgThreadName = 10,
  kMsgThreadId = 11,
  kMsgMessage = 12,
  kMsgModuleName = 13,
  kMsgLevel = 14,
  kMsgMemSize = 16,
};

struct MsgKeyword {
  int32_t id;
  const char* name;
  const char* format;
};

// The keyword table, ended by a row with id -1.
extern const MsgKeyword g_MsgKeywords[];
// Level names for levels 0..6.
extern const char* const g_LevelNames[7];

// Largest width a width rule may give.
inline constexpr uint32_t kMaxItemWidth = 2000;

enum class WidthMode : uint32_t { kNone = 0, kPad = 1, kPadCut = 2, kCut = 3 };

struct CMsgItem {
  int32_t id = kMsgLiteral;
  const char* format = "";
  std::string text;
  uint32_t width = 0;
  WidthMode mode = WidthMode::kNone;
  bool right = false;
  bool keepLeft = false;
};

// Exact, case-sensitive lookup of a keyword name; -1 when unknown.
int32_t FindMsgKeyword(std::string_view name) noexcept;

class CMsgFormat {
 public:
  // Adds one configuration token: a quoted token is literal text; a token that
  // reads as a non-zero decimal number is a width rule for the last item
  // ("20" pad and cut, "+20" pad only, "-20" cut only; a trailing 'r' pads on the
  // left, 'l' keeps the beginning when cutting); anything else names a keyword.
  // E_FAIL (nothing added) for an unknown keyword, a width rule without an item,
  // or a width above 2000.
  HRESULT AddItem(std::string_view token, bool quoted);
  // Appends the items of the default format.
  void SetDefault();

  bool empty() const noexcept { return m_items.empty(); }
  // True when an item renders the date (the only use of a line's time of day).
  bool UsesDate() const noexcept {
    for (const CMsgItem& item : m_items) {
      if (item.id == kMsgDate) return true;
    }
    return false;
  }
  const std::vector<CMsgItem>& items() const noexcept { return m_items; }

 private:
  std::vector<CMsgItem> m_items;
};

}  // namespace vek::log
