// Writing zip archives: one file, or a folder's files found by the flat search,
// each added by opening the archive (created or appended), writing one entry and
// closing it again.
#include <minizip/zip.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "Engine/Include/VekfileU8.h"
#include "platform/FileName.h"
#include "recordfile/VekfileCall.h"
#include "recordfile/VekfileFind.h"
#include "recordfile/VekfileText.h"
#include "recordfile/VekfileZip.h"

namespace vek::rf::zip {
namespace {

constexpr size_t kCopyChunk = 16384;
// Entry names that are UTF-8 say so, so that other readers do not take them for
// the old DOS code page.
constexpr uLong kFlagUtf8Name = 0x800;

bool is_separator(char16_t c) noexcept { return c == '/' || c == '\\'; }

template <class... Args>
void log_line(int line, const char* fmt, Args... args) {
  if (ILogModule* m = vek::log_module(VEKMOD_FILES)) m->Print(6, kSource, line, fmt, args...);
}

// What the walk and the file step share: the archive's names and identity.
struct CArchive {
  std::string name;  // UTF-8, for fopenU8
  int level;
  bool baseNameOnly;
};

// The entry name of fileName: see kVekZipZipW. The name is made relative and
// stays inside the archive's root ("." and empty parts dropped, ".." taking the
// part before it, never more), so that an extractor writes nothing outside its
// folder. Empty when nothing is left.
std::u16string entry_name(std::u16string_view file, const char16_t* fromPath, bool baseNameOnly) {
  std::u16string_view name = file;
  if (baseNameOnly) {
    const size_t cut = name.find_last_of(u"/\\");
    if (cut != std::u16string_view::npos) name.remove_prefix(cut + 1);
  } else if (fromPath != nullptr) {
    name.remove_prefix(std::min(name.size(), std::u16string_view(fromPath).size()));
    if (!name.empty() && is_separator(name.front())) name.remove_prefix(1);
  }
  std::u16string out;
  out.reserve(name.size());
  while (!name.empty()) {
    const size_t end = std::min(name.find_first_of(u"/\\"), name.size());
    const std::u16string_view part = name.substr(0, end);
    name.remove_prefix(std::min(end + 1, name.size()));
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      const size_t up = out.find_last_of(u'/');
      out.erase(up == std::u16string::npos ? 0 : up);
      continue;
    }
    if (!out.empty()) out += u'/';
    out += part;
  }
  return out;
}

// Whether the OS form of name is valid UTF-8 beyond ASCII: no raw byte (U+EC80..
// U+ECFF) and no lone surrogate in it.
bool is_utf8_beyond_ascii(std::u16string_view name) noexcept {
  bool beyond = false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c < 0x80) continue;
    beyond = true;
    if (c >= 0xEC80 && c <= 0xECFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;
    }
  }
  return beyond;
}

// The entry date: the source's modification time in local time. DOS dates start
// in 1980, so anything earlier (also time 0 for "-" or an unknown time) is
// 1980-01-01 00:00:00 instead of a date that wraps into the future.
void fill_date(tm_zip& date, const struct stat* st, bool dash) {
  const std::time_t when = st != nullptr && !dash ? st->st_mtime : 0;
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr || local.tm_year + 1900 < 1980) {
    date = tm_zip{0, 0, 0, 1, 0, 1980};
    return;
  }
  date.tm_sec = static_cast<uInt>(local.tm_sec);
  date.tm_min = static_cast<uInt>(local.tm_min);
  date.tm_hour = static_cast<uInt>(local.tm_hour);
  date.tm_mday = static_cast<uInt>(local.tm_mday);
  date.tm_mon = static_cast<uInt>(local.tm_mon);
  date.tm_year = static_cast<uInt>(local.tm_year + 1900);
}

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies the open source into the open entry.
VEKERR copy_into(zipFile z, FILE* source) {
  char chunk[kCopyChunk];
  for (;;) {
    const size_t n = std::fread(chunk, 1, kCopyChunk, source);
    if (n < kCopyChunk && !std::feof(source)) {
      log_line(__LINE__, "FILE_READ_ERR");
      return FILE_READ_ERR;
    }
    if (n == 0) return 0;
    if (zipWriteInFileInZip(z, chunk, static_cast<unsigned>(n)) < 0) {
      log_line(__LINE__, "FILE_WRITE_ERR");
      return FILE_WRITE_ERR;
    }
  }
}

// Adds one file. Inside a folder walk a source that is no regular file (a fifo, a
// device) and the archive itself are passed over.
VEKERR add_file(const CArchive& a, const std::u16string& file, const char16_t* fromPath, bool inWalk) {
  const std::string source = utf8_of(file);
  struct stat st;
  const bool known = _statU8(source.c_str(), &st) == 0;
  struct stat archiveStat;
  const bool archiveExists = _statU8(a.name.c_str(), &archiveStat) == 0;
  if (known && archiveExists && same_file(st, archiveStat)) return 0;
  if (known && !S_ISREG(st.st_mode)) return inWalk ? 0 : FILE_OPEN_ERR;
  const std::u16string name = entry_name(file, fromPath, a.baseNameOnly);
  if (name.empty()) return FILE_OPEN_ERR;  // no entry can be named for it
  // The source opens first: a source that cannot be read leaves the archive as
  // it was.
  FILE* in = fopenU8(source.c_str(), "rb");
  if (in == nullptr) return FILE_OPEN_ERR;

  zlib_filefunc64_def functions;
  file_functions(&functions);
  zipFile z =
      zipOpen2_64(a.name.c_str(), archiveExists ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE, nullptr, &functions);
  if (z == nullptr) {
    std::fclose(in);
    return FILE_CREATE_ERR;
  }
  log_line(__LINE__, "file to ZIP %S", name.c_str());
  zip_fileinfo info{};
  fill_date(info.tmz_date, known ? &st : nullptr, file == u"-");
  const std::string stored = platform::os_name(name);
  const int method = a.level != 0 ? Z_DEFLATED : 0;
  if (zipOpenNewFileInZip4_64(z, stored.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, a.level, 0,
                              -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                              is_utf8_beyond_ascii(name) ? kFlagUtf8Name : 0, 0) != ZIP_OK) {
    std::fclose(in);
    zipClose(z, nullptr);
    return FILE_OPEN_ERR;
  }
  log_line(__LINE__, "Ok");
  VEKERR code = copy_into(z, in);
  std::fclose(in);
  // An entry or a directory that does not reach the disk leaves a damaged
  // archive: that is a write failure, not success.
  if (code != FILE_WRITE_ERR && zipCloseFileInZip(z) != ZIP_OK && code == 0) code = FILE_WRITE_ERR;
  if (zipClose(z, nullptr) != ZIP_OK && code == 0) code = FILE_WRITE_ERR;
  return code;
}

// Adds every file below folder, depth-first in the order of the flat search: a
// subfolder is walked when its parent's listing reaches it. A failure ends the
// walk of the folder it happens in; one in the top folder ends everything and is
// the result. The open searches are kept on a heap stack, so the depth of the
// tree costs no call stack.
VEKERR add_folder(const CArchive& a, const std::u16string& folder, const char16_t* fromPath) {
  std::vector<VekFindContext*> walk;  // outermost first
  const char16_t* found = nullptr;
  int isFolder = 0;
  auto enter = [&](const std::u16string& path) {
    VekFindContext* search = nullptr;
    const VEKERR first = kVekFindFirstW((path + u"/*.*").c_str(), &search, &found, &isFolder);
    if (search != nullptr) walk.push_back(search);
    return first;
  };
  VEKERR code = enter(folder);
  if (walk.empty()) return code == FILE_NOMORE_WARN ? 0 : code;
  for (;;) {
    if (code != 0) {
      // The innermost folder is done.
      kVekFindClose(walk.back());
      walk.pop_back();
      if (walk.empty()) return code == FILE_NOMORE_WARN ? 0 : code;
      code = kVekFindNextW(walk.back(), &found, &isFolder);
      continue;
    }
    log_line(__LINE__, "%S, %d", found, isFolder);
    VekFindContext* const here = walk.back();
    if (isFolder == 0) {
      code = add_file(a, std::u16string(found), fromPath, true);
      if (code == 0) code = kVekFindNextW(here, &found, &isFolder);
    } else {
      // A subfolder that can be listed is walked now (a link to one never is);
      // else this folder goes on.
      const size_t depth = walk.size();
      if (!here->currentIsLink) code = enter(std::u16string(found));
      if (walk.size() == depth) code = kVekFindNextW(here, &found, &isFolder);
    }
  }
}

}  // namespace
}  // namespace vek::rf::zip

using namespace vek::rf;

extern "C" {

VEK_API VEKERR kVekZipZipW(const char16_t* zipName, const char16_t* fileName, const char16_t* fromPath, int path,
                           int level) {
  CRfCall call("kVekZipZipW", __LINE__);
  if (call) {
    call.trace().Enter("zipName=%S,fileName=%S,fromPath=%S,path=%d", zipName, fileName, fromPath, path);
  }
  if (zipName == nullptr || fileName == nullptr) return API_PARAMETER_ERR;
  VEKERR code;
  try {
    std::u16string file(fileName);
    if (!file.empty() && (file.back() == '/' || file.back() == '\\')) file.pop_back();
    const zip::CArchive archive{utf8_of(zipName), level, path != 0};
    struct stat st;
    if (_statU8(utf8_of(file).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      code = zip::add_folder(archive, file, file.c_str());
    } else {
      code = zip::add_file(archive, file, fromPath, false);
    }
  } catch (const std::bad_alloc&) {
    code = FILE_MEM_ERR;
  }
  return call.Return(code, __LINE__);
}

VEK_API VEKERR kVekZipZipA(const char* zipName, const char* fileName, const char* fromPath, int path, int level) {
  std::u16string zip, file, from;
  try {
    if (zipName != nullptr) zip = utf16_of(zipName);
    if (fileName != nullptr) file = utf16_of(fileName);
    if (fromPath != nullptr) from = utf16_of(fromPath);
  } catch (const std::bad_alloc&) {
    return FILE_MEM_ERR;
  }
  return kVekZipZipW(zipName != nullptr ? zip.c_str() : nullptr, fileName != nullptr ? file.c_str() : nullptr,
                     fromPath != nullptr ? from.c_str() : nullptr, path, level);
}

}  // extern "C"
