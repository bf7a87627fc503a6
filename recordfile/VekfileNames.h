// Internal: the record-file name forms that carry values: caller memory ("*"
// address "," length) and zip entries ("zip:" offset "#" length ":" archive).
#pragma once

#include <cstdint>
#include <string_view>

namespace vek::rf {

// The caller-memory syntax of is_mem_file_name_for_read.
bool parse_caller_memory(const char* name, uint64_t* address, uint32_t* length) noexcept;

struct ZipName {
  uint64_t offset;           // of the entry in the archive
  std::string_view archive;  // inside the name
};

// Whether name has the form of a zip name: "zip:", digits, '#', digits, ':'. A
// name of that form is never a file path, also when its numbers cannot be used.
bool has_zip_form(const char* name) noexcept;

// "zip:" offset '#' length ':' and an archive name of exactly that many bytes;
// whatever follows (the entry's name) is not read. False for anything else.
bool parse_zip_name(const char* name, ZipName& out) noexcept;

}  // namespace vek::rf
