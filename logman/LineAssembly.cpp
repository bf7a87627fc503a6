// Rendering of log lines.
#include "logman/LineAssembly.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "logman/LogText.h"
#include "platform/ProcessInfo.h"

namespace vek::log {

namespace {

// One rendered piece: a view of text that outlives the line's rendering (the raw
// line, the format, a table), or of the piece's own stack buffer when it had to be
// built or changed. Room for the widest width rule.
class CPiece {
 public:
  std::string_view text() const noexcept { return m_text; }
  void Set(std::string_view text) noexcept { m_text = text.substr(0, kMaxPieceBytes); }
  void SetBuilt(size_t n) noexcept {
    m_text = std::string_view(m_buf, n < kMaxPieceBytes ? n : kMaxPieceBytes);
  }
  char* buffer() noexcept { return m_buf; }
  static constexpr size_t capacity() noexcept { return sizeof(m_buf); }

  // text with the item's width rule applied: text itself without one.
  std::string_view Widen(const CMsgItem& item, std::string_view text) noexcept {
    if (item.mode == WidthMode::kNone) return text;
    Set(text);
    ApplyWidth(item);
    return m_text;
  }

 private:
  // Width rules: filling with spaces, and cutting with "..." beyond 10 columns.
  void ApplyWidth(const CMsgItem& item) noexcept {
    size_t width = item.width < kMaxItemWidth ? item.width : kMaxItemWidth;
    bool mayPad = item.mode == WidthMode::kPad || item.mode == WidthMode::kPadCut;
    bool mayCut = item.mode == WidthMode::kPadCut || item.mode == WidthMode::kCut;
    size_t n = m_text.size();
    if (mayPad && n < width) {
      size_t fill = width - n;
      if (item.right) {
        std::memmove(m_buf + fill, m_text.data(), n);
        std::memset(m_buf, ' ', fill);
      } else if (n == 0 || m_text.back() != '\n') {
        std::memmove(m_buf, m_text.data(), n);
        std::memset(m_buf + n, ' ', fill);
      } else {
        return;
      }
      m_text = std::string_view(m_buf, width);
    } else if (mayCut && n > width) {
      std::string_view kept = item.keepLeft ? m_text.substr(0, width) : m_text.substr(n - width);
      if (width <= 10) {
        m_text = kept;
        return;
      }
      std::memmove(m_buf, kept.data(), width);
      std::memcpy(item.keepLeft ? m_buf + width - 3 : m_buf, "...", 3);
      m_text = std::string_view(m_buf, width);
    }
  }

  char m_buf[kMaxItemWidth];
  std::string_view m_text;
};

void set_decimal(CPiece& piece, int64_t value) noexcept {
  std::to_chars_result r = std::to_chars(piece.buffer(), piece.buffer() + CPiece::capacity(), value);
  piece.SetBuilt(static_cast<size_t>(r.ptr - piece.buffer()));
}

std::string_view after_last_separator(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The date text of a time of day. Local time changes once a second and the date
// once a day, so the text is kept per thread for the last second asked for.
std::string_view date_text(time_t timeOfDay, const char* format) {
  thread_local time_t cachedSecond = -1;
  thread_local const char* cachedFormat = nullptr;
  thread_local char cachedText[64];
  thread_local size_t cachedSize = 0;
  if (timeOfDay != cachedSecond || format != cachedFormat) {
    time_t when = timeOfDay;
    struct tm local;
    cachedSize = 0;
    if (localtime_r(&when, &local) != nullptr) {
      cachedSize = format_to(cachedText, sizeof(cachedText), format, local.tm_mon + 1, local.tm_mday,
                             local.tm_year + 1900);
    }
    cachedSecond = timeOfDay;
    cachedFormat = format;
  }
  return std::string_view(cachedText, cachedSize);
}

// Renders one non-message item: a view of text that outlives the line, or of
// text built in piece's buffer.
std::string_view render_item(const CMsgItem& item, const CRawLogLine& line, CPiece& piece) {
  auto cut = [](std::string_view text) { return text.substr(0, kMaxPieceBytes); };
  auto decimal = [&piece](int64_t value) {
    set_decimal(piece, value);
    return piece.text();
  };
  switch (item.id) {
    case kMsgLiteral:
      return cut(item.text);
    case kMsgTab:
    case kMsgCrnl:
      return cut(item.format);
    case kMsgLevel:
      return line.level <= 6 ? std::string_view(g_LevelNames[line.level]) : std::string_view();
    case kMsgMemSize: {
      double mib = static_cast<double>(platform::committed_private_bytes() >> 10) * (1.0 / 1024);
      piece.SetBuilt(format_to(piece.buffer(), CPiece::capacity(), item.format, mib));
      return piece.text();
    }
    case kMsgDate:
      return cut(date_text(line.timeOfDay, item.format));
    // "%d" of a number, without a round trip through the format engine.
    case kMsgLogNumber:
      return decimal(static_cast<int32_t>(line.lineNumber));
    case kMsgProcId:
      return decimal(static_cast<int32_t>(line.processId));
    case kMsgLine:
      return decimal(line.sourceLine);
    case kMsgTime:
      return decimal(static_cast<int32_t>(line.elapsedTicks));
    case kMsgThreadId:
      return decimal(static_cast<int32_t>(line.threadId));
    case kMsgProcName:
      return cut(line.processName);
    case kMsgFileName:
      return cut(after_last_separator(line.sourceFile));
    case kMsgFile:
      return cut(line.sourceFile);
    case kMsgThreadName:
      return cut(line.threadName);
    case kMsgModuleName:
      return cut(line.moduleName);
    default:
      return std::string_view();
  }
}

class CLineWriter {
 public:
  CLineWriter(std::string& out, int32_t lineLength) : m_out(out), m_lineLength(lineLength) {}

  // Appends one piece, breaking the line before it when it would pass the line
  // length. A break at column 0 would only add an empty line, so none is made there.
  void Append(std::string_view piece) {
    if (piece.empty()) return;
    bool endsLine = piece.back() == '\n';
    // A piece is moved to a new line whole and never split, so one longer than the line still
    // passes the length. At length 80 and column 75, a piece of 10 bytes gives 85, so a line feed
    // goes first and the column becomes 10. Pieces that end the line themselves stay where they
    // are.
    if (m_lineLength > 0 && m_column > 0 && m_column + piece.size() > static_cast<size_t>(m_lineLength) &&
        !endsLine) {
      m_out += '\n';
      m_column = piece.size();
    } else {
      m_column += piece.size();
    }
    // The reset comes after both branches because the bytes just counted belong to the line that
    // this piece closes.
    if (endsLine) m_column = 0;
    m_out += piece;
  }

 private:
  std::string& m_out;
  int32_t m_lineLength;
  size_t m_column = 0;
};

}  // namespace

void FormatLine(const CMsgFormat& format, const CRawLogLine& line, int32_t lineLength, std::string& out) {
  out.clear();
  if (line.level == 1) out = "<FATAL_ERROR> ";
  CLineWriter writer(out, lineLength);
  std::string_view rest = line.message;
  CPiece piece;
  for (const CMsgItem& item : format.items()) {
    if (item.id != kMsgMessage) {
      writer.Append(piece.Widen(item, render_item(item, line, piece)));
      continue;
    }
    // The message, one piece per line feed; the line feed ending the last piece is dropped.
    do {
      size_t take = rest.find('\n');
      take = take == std::string_view::npos ? rest.size() : take + 1;
      if (take > kMaxPieceBytes) take = kMaxPieceBytes;
      std::string_view part = rest.substr(0, take);
      rest.remove_prefix(take);
      if (rest.empty() && !part.empty() && part.back() == '\n') part.remove_suffix(1);
      writer.Append(piece.Widen(item, part));
    } while (!rest.empty());
  }
  if (line.hexData != nullptr && line.hexSize > 0) {
    while (!out.empty() && out.back() == '\n') out.pop_back();
    char head[190];
    format_to(head, sizeof(head), "\nHexdump: Ptr:%p Size:%X\n", line.hexData,
              static_cast<unsigned>(line.hexSize));
    out += head;
    out += HexDumpText(line.hexData, line.hexSize, lineLength);
  }
}

std::string HexDumpText(const void* data, int32_t size, int32_t lineLength) {
  std::string out;
  if (data == nullptr || size <= 0) return out;
  // A byte takes 4 columns, 3 for its hex group and 1 for its character. A length of 80 gives 70 /
  // 4 + 1 = 18 bytes a row; a length of 0 gives -1, which is raised to 1 so that the loop below
  // advances.
  int64_t perRow = (static_cast<int64_t>(lineLength) - 10) / 4 + 1;
  if (perRow < 1) perRow = 1;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  char cell[16];
  // The position is 64 bits wide, so the last step past a size near the int32_t limit cannot
  // overflow.
  for (int64_t at = 0; at < size; at += perRow) {
    int64_t count = size - at < perRow ? size - at : perRow;
    format_to(cell, sizeof(cell), "%04X: ", static_cast<unsigned>(at));
    out += cell;
    for (int64_t i = 0; i < count; ++i) {
      format_to(cell, sizeof(cell), "%02X ", static_cast<unsigned>(bytes[at + i]));
      out += cell;
    }
    // Fills the missing hex groups of a short last row: with 18 bytes a row and 2 left, 48 spaces
    // bring the characters under those of the rows above.
    out.append(static_cast<size_t>(perRow - count) * 3, ' ');
    for (int64_t i = 0; i < count; ++i) {
      unsigned char b = bytes[at + i];
      out += (b >= 33 && b <= 127) ? static_cast<char>(b) : '.';
    }
    out += '\n';
  }
  return out;
}

}  // namespace vek::log
