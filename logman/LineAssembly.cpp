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

// Width rules: filling with spaces, and cutting with "..." beyond 10 columns.
void apply_width(const CMsgItem& item, std::string& piece) {
  if (item.mode == WidthMode::kNone) return;
  size_t width = item.width;
  bool mayPad = item.mode == WidthMode::kPad || item.mode == WidthMode::kPadCut;
  bool mayCut = item.mode == WidthMode::kPadCut || item.mode == WidthMode::kCut;
  if (mayPad && piece.size() < width) {
    size_t fill = width - piece.size();
    if (item.right) {
      // Spaces after a line feed would land at the start of the next line, so a piece ending in
      // one is not filled on the right.
      piece.insert(0, fill, ' ');
    } else if (piece.empty() || piece.back() != '\n') {
      piece.append(fill, ' ');
    }
  } else if (mayCut && piece.size() > width) {
    if (item.keepLeft) {
      // Keeps the start of the piece: 20 bytes at width 12 become the first 9 and "...". A line
      // feed at the end is cut off with the rest.
      piece.resize(width);
      if (width > 10) piece.replace(width - 3, 3, "...");
    } else {
      // Keeps the end instead: the same 20 bytes lose their first 8, then "..." replaces the first
      // 3 of the 12 left.
      piece.erase(0, piece.size() - width);
      if (width > 10) piece.replace(0, 3, "...");
    }
  }
}

void append_decimal(std::string& out, int64_t value) {
  // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room
  // here.
  char digits[24];
  std::to_chars_result r = std::to_chars(digits, digits + sizeof(digits), value);
  out.append(digits, static_cast<size_t>(r.ptr - digits));
}

std::string_view after_last_separator(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Renders one non-message item into piece.
void render_item(const CMsgItem& item, const CRawLogLine& line, std::string& piece) {
  char buf[64];
  switch (item.id) {
    case kMsgLiteral:
      piece = item.text;
      break;
    case kMsgTab:
    case kMsgCrnl:
      piece = item.format;
      break;
    case kMsgLevel:
      // The check guards the index into the name table; a higher level leaves the piece empty.
      if (line.level <= 6) piece = g_LevelNames[line.level];
      break;
    case kMsgMemSize: {
      // The shift drops only what is below 1 KiB, and the multiplication then keeps the fraction
      // of a MiB for the format to show.
      double mib = static_cast<double>(platform::committed_private_bytes() >> 10) * (1.0 / 1024);
      format_to(buf, sizeof(buf), item.format, mib);
      piece = buf;
      break;
    }
    case kMsgDate: {
      // Local time changes once a second; the conversion is cached per thread.
      thread_local time_t cachedSecond = -1;
      thread_local struct tm cachedLocal;
      thread_local bool cachedValid = false;
      // A failed conversion is remembered like a good one, so the date stays empty for that second
      // without further attempts. Being per thread, the cache needs no lock.
      if (line.timeOfDay != cachedSecond) {
        time_t when = line.timeOfDay;
        cachedValid = localtime_r(&when, &cachedLocal) != nullptr;
        cachedSecond = line.timeOfDay;
      }
      const struct tm& local = cachedLocal;
      if (cachedValid) {
        // The date format receives month, day and year in this order, with struct tm's month from
        // 0 and year from 1900 already corrected.
        format_to(buf, sizeof(buf), item.format, local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
        piece = buf;
      }
      break;
    }
    // "%d" of a number, without a round trip through the format engine.
    case kMsgLogNumber:
      // The cast gives the signed reading that "%d" has, so a 32-bit value of 0xFFFFFFFF appears
      // as -1.
      append_decimal(piece, static_cast<int32_t>(line.lineNumber));
      break;
    case kMsgProcId:
      append_decimal(piece, static_cast<int32_t>(line.processId));
      break;
    case kMsgLine:
      append_decimal(piece, line.sourceLine);
      break;
    case kMsgTime:
      append_decimal(piece, static_cast<int32_t>(line.elapsedTicks));
      break;
    case kMsgThreadId:
      append_decimal(piece, static_cast<int32_t>(line.threadId));
      break;
    case kMsgProcName:
      piece = line.processName;
      break;
    case kMsgFileName:
      piece = after_last_separator(line.sourceFile);
      break;
    case kMsgFile:
      piece = line.sourceFile;
      break;
    case kMsgThreadName:
      piece = line.threadName;
      break;
    case kMsgModuleName:
      piece = line.moduleName;
      break;
    default:
      break;
  }
  if (piece.size() > kMaxPieceBytes) piece.resize(kMaxPieceBytes);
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
  // The unread part of the message is shared by all items, so a second message item in the format
  // finds nothing left and renders an empty piece.
  std::string_view rest = line.message;
  std::string piece;
  for (const CMsgItem& item : format.items()) {
    // A literal without a width rule needs no copy into piece; substr applies the same limit that
    // render_item would.
    if (item.id == kMsgLiteral && item.mode == WidthMode::kNone) {
      writer.Append(std::string_view(item.text).substr(0, kMaxPieceBytes));
      continue;
    }
    if (item.id != kMsgMessage) {
      // The numeric items append to piece, so it must be empty before each item.
      piece.clear();
      render_item(item, line, piece);
      apply_width(item, piece);
      writer.Append(piece);
      continue;
    }
    // The message, one piece per line feed; the line feed ending the last piece is dropped.
    do {
      size_t take = rest.find('\n');
      take = take == std::string_view::npos ? rest.size() : take + 1;
      // A longer stretch is taken in several pieces and nothing is lost, unlike other items, whose
      // text ends at the limit. The width rule then applies to each of these pieces separately.
      if (take > kMaxPieceBytes) take = kMaxPieceBytes;
      piece.assign(rest.substr(0, take));
      rest.remove_prefix(take);
      // For "ab\ncd\n" the pieces are "ab\n" and "cd". An empty message still passes through the
      // loop once, so its width rule can fill the column.
      if (rest.empty() && !piece.empty() && piece.back() == '\n') piece.pop_back();
      apply_width(item, piece);
      writer.Append(piece);
    } while (!rest.empty());
  }
  // The heading brings its own line feed, so those ending the text are removed first to avoid
  // empty lines before the dump.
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
