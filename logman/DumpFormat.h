// The file forms of dumps: an object tree as text or binary, the graphics records
// as binary. Every form starts with "DUMP1.0"; numbers are 32-bit little-endian,
// and each binary record begins with the absolute offset of the byte after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "logman/DumpTree.h"

namespace vek::log {

// Size of the tree's text or binary form (header counted once); 0 for a root that
// is left out. The binary form's offsets are 32-bit, so a larger form cannot be
// written.
uint64_t MeasureObject(const DumpObject& root, bool binary);
// Appends the form measured by MeasureObject to out. Throws std::bad_alloc.
void SerializeObject(const DumpObject& root, bool binary, std::string& out);

// Size of the graphics form of records (header, records and the closing 0).
uint64_t MeasureGraphics(const std::vector<std::unique_ptr<GrRecord>>& records) noexcept;
void SerializeGraphics(const std::vector<std::unique_ptr<GrRecord>>& records, std::string& out);

// Largest form whose offsets fit the format.
inline constexpr uint64_t kMaxDumpBytes = UINT32_MAX;

}  // namespace vek::log
