// Rendering of one log line by a message format: pieces, width rules, the wrap
// at the line length, and the hex dump block.
#pragma once

#include <cstdint>
#include <string>

#include "logman/MsgFormat.h"
#include "logman/RawLogLine.h"

namespace vek::log {

// Longest piece one item renders, in bytes.
inline constexpr size_t kMaxPieceBytes = 1999;

// Renders line by format; lineLength above 0 wraps between pieces, and is the
// hex dump's width. The message is rendered piece by piece (each piece up to and
// including a line feed), a line of level 1 starts with "<FATAL_ERROR> ".
// The text replaces what out held (its storage is reused).
void FormatLine(const CMsgFormat& format, const CRawLogLine& line, int32_t lineLength, std::string& out);
inline std::string FormatLine(const CMsgFormat& format, const CRawLogLine& line, int32_t lineLength) {
  std::string out;
  FormatLine(format, line, lineLength, out);
  return out;
}

// Rows of "%04X: ", "%02X " per byte and the printable bytes; (lineLength - 10) / 4
// + 1 bytes a row, at least 1. Nothing for a size of 0 or less.
std::string HexDumpText(const void* data, int32_t size, int32_t lineLength);

}  // namespace vek::log
