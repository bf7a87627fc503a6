// Reading zip archives: the enumeration of entries as "zip:" names, opening an
// archive at one entry, and loading an entry whole into a text buffer, bounded
// by its declared size and by kVekZipEntryLimit.
#include <algorithm>
#include <charconv>
#include <new>

#include "Engine/Include/RmMemLeak.h"
#include "recordfile/VekfileCall.h"
#include "recordfile/VekfileZip.h"
#include "runtime/RmReport.h"

namespace vek::rf::zip {
namespace {

// Steps of the load: at least this much room per read, and at most the size of
// what is loaded so far, so that the buffer grows geometrically.
constexpr size_t kMinReadStep = 64 * 1024;

unzFile open_archive(const char* name) noexcept {
  zlib_filefunc64_def functions;
  file_functions(&functions);
  return unzOpen2_64(name, &functions);
}

VekZipFindContext* new_context(unzFile archive, const char* name) noexcept {
  try {
    auto* f = new VekZipFindContext;
    f->archive = archive;
    f->archiveName = name;
    return f;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void add_number(buff_of<char>& out, uint64_t value) noexcept {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.add(digits, static_cast<size_t>(end - digits));
}

// Moves minizip to entry `target` (1-based): forward from where it stands, or
// from the first entry when the target lies behind.
bool position(VekZipFindContext& f, uint64_t target) noexcept {
  if (f.positioned == 0 || f.positioned > target) {
    if (unzGoToFirstFile(f.archive) != UNZ_OK) return false;
    f.positioned = 1;
  }
  while (f.positioned < target) {
    if (unzGoToNextFile(f.archive) != UNZ_OK) return false;
    ++f.positioned;
  }
  return true;
}

// The zip name of the entry minizip stands on, into the context.
bool name_current(VekZipFindContext& f) noexcept {
  unz_file_info64 info;
  char shortName[256];
  if (unzGetCurrentFileInfo64(f.archive, &info, shortName, sizeof shortName, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  f.entryName.set("zip:");
  add_number(f.entryName, unzGetOffset64(f.archive));
  f.entryName.add("#", 1);
  add_number(f.entryName, f.archiveName.size());
  f.entryName.add(":", 1);
  f.entryName.add(f.archiveName.data(), f.archiveName.size());
  f.entryName.add("/:/", 3);
  if (info.size_filename < sizeof shortName) {
    f.entryName.add(shortName, info.size_filename);
    return true;
  }
  // A name longer than the first buffer is read again whole.
  const size_t at = f.entryName.size();
  char* room = f.entryName.reserve_add(info.size_filename + 1);
  if (room == nullptr) return false;
  if (unzGetCurrentFileInfo64(f.archive, nullptr, room, info.size_filename + 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
    f.entryName.resize(at);
    return false;
  }
  f.entryName.added(info.size_filename);
  return true;
}

VEKERR find_next(CRfCall& call, VekZipFindContext& f, const char** ppFile) {
  if (++f.current > f.count) {
    f.current = f.count + 1;
    return call.Return(FILE_NOMORE_WARN, __LINE__);
  }
  if (!position(f, f.current) || !name_current(f)) return call.Return(FILE_READ_ERR, __LINE__);
  *ppFile = f.entryName.str();
  if (call) call.trace().At(__LINE__).Note("*ppFile=%s", *ppFile);
  return call.Return(0, __LINE__);
}

}  // namespace

VEKERR find_offset(const char* archive, uint64_t offset, VekZipFindContext** phFind) noexcept {
  CRfCall call("ZipFindOffset", __LINE__);
  if (call) call.trace().Enter("zipname=%s, offs=%Iu, phFind=%p", archive, static_cast<size_t>(offset), phFind);
  *phFind = nullptr;
  unzFile z = open_archive(archive);
  if (z == nullptr) return call.Return(FILE_OPEN_ERR, __LINE__);
  if (unzSetOffset64(z, offset) != UNZ_OK) {
    unzClose(z);
    return call.Return(FILE_OPEN_ERR, __LINE__);
  }
  VekZipFindContext* f = new_context(z, archive);
  if (f == nullptr) {
    unzClose(z);
    return call.Return(FILE_OPEN_ERR, __LINE__);
  }
  *phFind = f;
  return call.Return(0, __LINE__);
}

VEKERR load_entry(std::string_view archive, uint64_t offset, unsigned char** block, uint64_t* size) noexcept {
  std::string name;
  try {
    name.assign(archive);
  } catch (const std::bad_alloc&) {
    return FILE_OPEN_ERR;
  }
  VekZipFindContext* f = nullptr;
  if (find_offset(name.c_str(), offset, &f) != 0) return FILE_OPEN_ERR;
  buff_of<char> content;
  const VEKERR code = kVekZipLoadActFile(f, &content);
  kVekZipFindClose(f);
  if (code != 0) return FILE_OPEN_ERR;
  *size = content.size();
  *block = reinterpret_cast<unsigned char*>(content.detach());
  return *block != nullptr ? 0 : FILE_OPEN_ERR;
}

}  // namespace vek::rf::zip

using namespace vek::rf;

extern "C" {

VEK_API VEKERR kVekZipFindFirst(const char* zipname, VekZipFindContext** phFind, const char** ppFile) {
  CRfCall call("kVekZipFindFirst", __LINE__);
  if (call) call.trace().Enter("zipname=%s, phFind=%p, ppFile=%p", zipname, phFind, ppFile);
  if (phFind == nullptr || ppFile == nullptr) return call.Return(API_PARAMETER_ERR, __LINE__);
  *phFind = nullptr;
  *ppFile = nullptr;
  if (zipname == nullptr) return call.Return(FILE_OPEN_ERR, __LINE__);
  unzFile z = zip::open_archive(zipname);
  if (z == nullptr) return call.Return(FILE_OPEN_ERR, __LINE__);
  VekZipFindContext* f = zip::new_context(z, zipname);
  if (f == nullptr) {
    unzClose(z);
    return call.Return(FILE_OPEN_ERR, __LINE__);
  }
  unz_global_info64 info;
  f->count = unzGetGlobalInfo64(z, &info) == UNZ_OK ? info.number_entry : 0;
  *phFind = f;
  return zip::find_next(call, *f, ppFile);
}

VEK_API VEKERR kVekZipFindNext(VekZipFindContext* hFind, const char** ppFile) {
  CRfCall call("kVekZipFindNext", __LINE__);
  if (call) call.trace().Enter("hFind=%p, ppFile=%p", hFind, ppFile);
  if (ppFile == nullptr) return call.Return(API_PARAMETER_ERR, __LINE__);
  *ppFile = nullptr;
  if (hFind == nullptr) return call.Return(FILE_NOMORE_WARN, __LINE__);
  return zip::find_next(call, *hFind, ppFile);
}

VEK_API VEKERR kVekZipFindClose(VekZipFindContext* hFind) {
  CRfCall call("kVekZipFindClose", __LINE__);
  if (call) call.trace().Enter("hFind=%p", hFind);
  if (hFind == nullptr) return call.FailQuiet(FILE_NOMORE_WARN, __LINE__);
  unzClose(hFind->archive);
  delete hFind;
  return call.Return(0, __LINE__);
}

}  // extern "C"

VEK_API VEKERR kVekZipLoadActFile(VekZipFindContext* hFind, buff_of<char>* content) {
  if (hFind == nullptr || content == nullptr) return API_PARAMETER_ERR;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(hFind->archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return FILE_READ_ERR;
  }
  // The declared size bounds what is read (minizip never inflates past it), and
  // the limit bounds the declared size.
  const uint64_t declared = info.uncompressed_size;
  if (declared > kVekZipEntryLimit) return FILE_READ_ERR;
  if (unzOpenCurrentFile(hFind->archive) != UNZ_OK) return FILE_READ_ERR;
  const size_t start = content->size();
  VEKERR code = 0;
  uint64_t got = 0;
  while (got < declared) {
    const uint64_t left = declared - got;
    const size_t step = static_cast<size_t>(std::min<uint64_t>(left, std::max(zip::kMinReadStep, content->size())));
    char* room = content->reserve_add(step);
    if (room == nullptr) {
      vek::report("buff_r added");
      code = FILE_MEM_ERR;
      break;
    }
    const int n = unzReadCurrentFile(hFind->archive, room, static_cast<unsigned>(step));
    if (n <= 0) {
      code = FILE_READ_ERR;  // damaged data, or fewer bytes than the entry declares
      break;
    }
    content->added(static_cast<size_t>(n));
    got += static_cast<unsigned>(n);
  }
  // minizip checks the check sum once the declared bytes are read.
  if (unzCloseCurrentFile(hFind->archive) != UNZ_OK && code == 0) code = FILE_READ_ERR;
  if (code != 0) content->resize(start);
  return code;
}
