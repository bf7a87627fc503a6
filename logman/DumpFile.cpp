// Dump file names and the write of a dump file.
#include "logman/DumpFile.h"

#include "logman/LogFolders.h"
#include "logman/LogText.h"
#include "platform/FileName.h"

namespace vek::log {

namespace {

bool default_local_time(struct tm* out) noexcept {
  time_t now = std::time(nullptr);
  return localtime_r(&now, out) != nullptr;
}

const DumpCalls kDefaultCalls = {&LibraryFolder, &default_local_time, &platform::replace_private};

}  // namespace

// The table is a copy made on the first call, so replacing its entries leaves the defaults intact
// for putting back.
DumpCalls& dump_calls() noexcept {
  static DumpCalls calls = kDefaultCalls;
  return calls;
}

const DumpCalls& default_dump_calls() noexcept { return kDefaultCalls; }

bool DumpNameIsSafe(std::string_view name) noexcept {
  // Two dots are refused anywhere in the name, so "a..b" fails too, while single dots as in "a.b"
  // pass.
  return name.find_first_of("/\\") == std::string_view::npos && name.find("..") == std::string_view::npos;
}

std::string DumpFileName(std::string_view folder, std::string_view name, std::string_view suffix) {
  struct tm local = {};
  // A failed clock read may leave local partly filled, so it is zeroed again and the stamp becomes
  // "_000000".
  if (!dump_calls().local_time(&local)) local = {};
  char stamp[16];
  format_to(stamp, sizeof(stamp), "_%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return concat({folder, name, stamp, suffix, ".dat"});
}

HRESULT WriteDumpFile(std::string_view name, std::string_view suffix, std::string_view bytes) {
  // The name is checked before the folder is asked for, so an unsafe name gives E_FAIL even when
  // the folder is unknown.
  if (!DumpNameIsSafe(name)) return E_FAIL;
  // Without a folder the name would be taken relative to the current folder.
  std::string folder = dump_calls().folder();
  if (folder.empty()) return S_OK;
  std::string os = platform::os_name_from_utf8(DumpFileName(folder, name, suffix));
  switch (dump_calls().write(os.c_str(), bytes.data(), bytes.size())) {
    // Only a short write falls through to E_FAIL; a file that could not be opened counts as
    // success.
    case platform::PrivateWrite::kWritten:
    case platform::PrivateWrite::kNotOpened:
      return S_OK;
    case platform::PrivateWrite::kShort:
      break;
  }
  return E_FAIL;
}

}  // namespace vek::log
