// The record-file functions on names: access, removal of memory files, zip
// entries and files, deletion, folder creation, read-only marking, the kind of a
// name and the path tests.
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "Engine/Include/RmMemLeak.h"
#include "Engine/Include/RmStrHolders.h"
#include "Engine/Include/VekfileOps.h"
#include "platform/FileName.h"
#include "platform/PathOps.h"
#include "platform/PlainFile.h"
#include "recordfile/VekfileCall.h"
#include "recordfile/VekfileFind.h"
#include "recordfile/VekfileFmNames.h"
#include "recordfile/VekfileNames.h"
#include "recordfile/VekfileTable.h"

namespace vek::rf {
namespace {

// The OS form of a UTF-8 name; false when it cannot be built for lack of memory.
bool os_form(const char* name, std::string& out) noexcept {
  // The function is noexcept, so a lack of memory must be caught here and turned into false;
  // leaving it would end the program.
  try {
    out = platform::os_name_from_utf8(name);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool is_zip_name(const char* name) noexcept { return has_zip_form(name); }

// The kind is tested first, so the name of a free or standard-I/O slot is never compared. The
// match is exact, including upper and lower case.
bool names_memory(const VekFileEntry& e, const char* name) noexcept {
  return (e.kind == EntryKind::Memory || e.kind == EntryKind::ClosedMemory) && std::strcmp(e.name, name) == 0;
}

// Whether any memory entry, open or closed, views included, has exactly this name.
bool memory_name_exists(const char* name) noexcept {
  // The scan starts at 1 because index 0 is no handle. A null table simply means that no entry
  // exists.
  CTableLock lock;
  VekFileEntry* table = g_VekFileTable;
  if (table == nullptr) return false;
  for (int i = 1; i < kTableSize; ++i) {
    if (names_memory(table[i], name)) return true;
  }
  return false;
}

// Frees every memory entry of exactly this name. The block of the original entry
// (the first one when only views are left) is handed to the caller when block is
// given, else freed; caller memory is never freed. Entries sharing a block free
// it once.
void remove_memory(const char* name, unsigned char** block, uint64_t* size) noexcept {
  // The lock is held from the choice of the owner to the last release, so no open or close can
  // change the set of entries in between. Entries that share a block also share the name, because
  // a view copies the name of its source; matching by name therefore reaches every user of a freed
  // block.
  CTableLock lock;
  VekFileEntry* table = g_VekFileTable;
  if (table == nullptr) return;
  VekFileEntry* owner = nullptr;
  for (int i = 1; i < kTableSize; ++i) {
    VekFileEntry& e = table[i];
    if (!names_memory(e, name)) continue;
    // The first match is taken, then replaced once by the first entry that is no view. With a view
    // at 3, the original at 5 and a view at 7, the owner goes from 3 to 5 and stays there.
    if (owner == nullptr || (owner->view && !e.view)) owner = &e;
  }
  // Without a match *block and *size are left as they were, so a caller should set them before the
  // call.
  if (owner == nullptr) return;
  // The address is kept in a local because the owner itself is released in the loop below.
  unsigned char* const handed = owner->base;
  if (block != nullptr) {
    *block = handed;
    // The length counts from the start of the block, which is what the caller receives, so the
    // view offset is added. When block is null, size is ignored.
    if (size != nullptr) *size = owner->viewOffset + owner->size;
  }
  // Lists the blocks that must not be freed any more. It cannot overflow: at most one block is
  // entered in advance and at most one for each of the kTableSize - 1 usable slots.
  unsigned char* freed[kTableSize];
  int nFreed = 0;
  // Entering the owner's block in advance keeps the loop from freeing it, either because the
  // caller now owns it or because it was the caller's memory from the start.
  if (block != nullptr || owner->borrowed) freed[nFreed++] = handed;
  for (int i = 1; i < kTableSize; ++i) {
    VekFileEntry& e = table[i];
    if (!names_memory(e, name)) continue;
    bool done = e.borrowed;
    // For an original and two views on one block, the first one met frees it and the other two
    // find it in the list.
    for (int k = 0; k < nFreed && !done; ++k) done = freed[k] == e.base;
    if (!done) {
      D_RmFree(e.base);
      freed[nFreed++] = e.base;
    }
    // Entries are released whether or not they are open, so handles still held on this name stop
    // being valid.
    release_entry(e);
  }
}

// Deletes what a flat search of the pattern finds (files only); the first
// failure's code, else 0.
VEKERR remove_matching(const char* pattern) noexcept {
  // Starts as null so that the close below runs only if the search got a context.
  VekFindContext* search = nullptr;
  const char* found = nullptr;
  VEKERR first = 0;
  // Any nonzero search code ends the loop and is dropped, so a pattern without matches gives 0.
  for (VEKERR code = kVekFindFirst(pattern, &search, &found, nullptr); code == 0;
       code = kVekFindNext(search, &found, nullptr)) {
    // A failure does not stop the work: if the second of three files cannot be deleted, the third
    // is still tried and the code of the second is returned.
    const VEKERR removed = kVekDeleteU8(found);
    if (first == 0) first = removed;
  }
  if (search != nullptr) kVekFindClose(search);
  return first;
}

bool has_wildcards(const char* name) noexcept { return std::strpbrk(name, "*?") != nullptr; }

bool file_manager_mode() noexcept { return g_VekCrtMode.load(std::memory_order_relaxed) == 0; }

// The comparisons stop at the first mismatch, so a shorter string such as "zi" is never read
// beyond its terminator. Only lower case matches.
template <class Char>
bool starts_zip(const Char* p) noexcept {
  return p[0] == 'z' && p[1] == 'i' && p[2] == 'p' && p[3] == ':';
}

// Not the opposite of absolute_path: null, an empty string, a '*' name and a "zip:" name are
// neither relative nor absolute, so test for the one you need.
template <class Char>
bool relative_path(const Char* path) noexcept {
  if (path == nullptr || path[0] == 0 || path[0] == '*' || starts_zip(path)) return false;
  return path[0] != '/' && path[0] != '\\';
}

template <class Char>
bool absolute_path(const Char* path) noexcept {
  return path != nullptr && (path[0] == '/' || path[0] == '\\');
}

// The UTF-8 form of a converted name: null input stays null; a conversion that
// ran out of memory is reported through *failed.
const char* converted(const void* given, const Utf8Str& name, bool* failed) noexcept {
  *failed = given != nullptr && name.u8() == nullptr;
  return name.u8();
}

}  // namespace
}  // namespace vek::rf

using namespace vek::rf;

extern "C" {

VEK_API VEKERR kVekAccessU8(const char* pFile, int Acc) {
  CRfCall call("kVekAccess", __LINE__);
  if (call) call.trace().Enter("pFile=%s, Acc=%i", pFile, Acc);
  // No name counts as accessible, which is why the wide and ANSI forms must catch a failed
  // conversion before they call this one.
  if (pFile == nullptr) return 0;
  VEKERR code = 0;
  if (pFile[0] == '*') {
    // A name in the caller-memory form passes on its syntax alone; its range is not checked here.
    // Acc plays no part for memory names.
    const bool exists = parse_caller_memory(pFile, nullptr, nullptr) || memory_name_exists(pFile);
    code = exists ? 0 : FILE_NOTFOUND_ERR;
  } else if (is_zip_name(pFile)) {
    // A zip name is judged by the mode only, without opening the archive: 0 and 4 succeed, while
    // 2, for example, gives FILE_ACCESS_ERR.
    code = Acc == 0 || Acc == 4 ? 0 : FILE_ACCESS_ERR;
  } else if (file_manager_mode()) {
    code = vek::rf::fm::check_access(pFile, Acc);
  } else {
    std::string os;
    // A name that cannot be converted and a file that refuses the access give the same code.
    code = os_form(pFile, os) && vek::platform::access_plain(os.c_str(), Acc) == 0 ? 0 : FILE_NOTFOUND_ERR;
  }
  return call.Return(code, __LINE__);
}

VEK_API VEKERR kVekAccessW(const char16_t* pFile, int Acc) {
  const Utf8Str name(pFile);
  bool failed;
  const char* u8 = converted(pFile, name, &failed);
  // A failed conversion leaves u8 null, and passing that on would be answered with 0, as if access
  // had been granted.
  return failed ? FILE_NOTFOUND_ERR : kVekAccessU8(u8, Acc);
}

VEK_API VEKERR kVekAccessA(const char* pFile, int Acc) {
  const Utf8Str name(pFile);
  bool failed;
  const char* u8 = converted(pFile, name, &failed);
  return failed ? FILE_NOTFOUND_ERR : kVekAccessU8(u8, Acc);
}

VEK_API VEKERR kVekRemoveU8(const char* pFile, unsigned char** block, uint64_t* size) {
  CRfCall call("kVekRemove", __LINE__);
  if (call) call.trace().Enter("pFile=%s", pFile);
  if (pFile == nullptr) return call.Return(API_PARAMETER_ERR, __LINE__);
  VEKERR code = 0;
  // Zip names belong here because opened zip entries are held as memory entries; the archive on
  // disk is not changed. The result is 0 even if no entry had the name. Only this branch fills
  // block and size.
  if (pFile[0] == '*' || is_zip_name(pFile)) {
    remove_memory(pFile, block, size);
  } else if (file_manager_mode()) {
    // Patterns are not expanded here in file-manager mode; the name goes to the file manager as
    // given.
    code = vek::rf::fm::remove_stream(pFile);
  } else if (!has_wildcards(pFile)) {
    code = kVekDeleteU8(pFile);
  } else {
    code = remove_matching(pFile);
  }
  return call.Return(code, __LINE__);
}

VEK_API VEKERR kVekRemoveW(const char16_t* pFile, unsigned char** block, uint64_t* size) {
  const Utf8Str name(pFile);
  bool failed;
  const char* u8 = converted(pFile, name, &failed);
  // A null pFile is no failed conversion: it is passed on and comes back as API_PARAMETER_ERR.
  return failed ? FILE_MEM_ERR : kVekRemoveU8(u8, block, size);
}

VEK_API VEKERR kVekRemoveA(const char* pFile, unsigned char** block, uint64_t* size) {
  const Utf8Str name(pFile);
  bool failed;
  const char* u8 = converted(pFile, name, &failed);
  return failed ? FILE_MEM_ERR : kVekRemoveU8(u8, block, size);
}

VEK_API VEKERR kVekDeleteU8(const char* pFile) {
  std::string os;
  if (pFile == nullptr || !os_form(pFile, os)) return 0;
  if (vek::platform::remove_file(os.c_str()) == 0) return 0;
  // errno is copied at once, since a later library call could overwrite it.
  const int err = errno;
  // A name that is not there is removed already.
  if (err == ENOENT || err == ENOTDIR) return 0;
  return code_from_errno(err, FILE_ACCESS_ERR);
}

VEK_API VEKERR kVekDeleteW(const char16_t* pFile) {
  const Utf8Str name(pFile);
  return name.u8() != nullptr ? kVekDeleteU8(name.u8()) : 0;
}

VEK_API VEKERR kVekMkdirU8(const char* pFile) {
  CRfCall call("kVekMkdir", __LINE__);
  if (call) call.trace().Enter("pFile=%s", pFile);
  if (pFile == nullptr) return 0;
  std::string os;
  // This value remains only when the name cannot be converted; a folder that cannot be made gives
  // FILE_CREATE_ERR instead.
  VEKERR code = FILE_NOTFOUND_ERR;
  if (os_form(pFile, os)) code = vek::platform::make_plain_folder(os.c_str()) == 0 ? 0 : FILE_CREATE_ERR;
  return call.Return(code, __LINE__);
}

VEK_API VEKERR kVekSetReadOnlyU8(const char* pFile) {
  CRfCall call("kVekSetReadonly", __LINE__);
  if (call) call.trace().Enter("pFile=%s", pFile);
  if (pFile == nullptr) return FILE_NOTFOUND_ERR;
  std::string os;
  const bool done = os_form(pFile, os) && vek::platform::make_read_only(os.c_str()) == 0;
  return call.Return(done ? 0 : FILE_NOTFOUND_ERR, __LINE__);
}

VEK_API int kVekIsFileOrDirU8(const char* pFile) {
  std::string os;
  // 0 is also the answer for a null name, so it does not prove that a path was looked at.
  if (pFile == nullptr || !os_form(pFile, os)) return 0;
  return vek::platform::plain_kind(os.c_str());
}

VEK_API int kVekIsFileOrDirW(const char16_t* pFile) {
  const Utf8Str name(pFile);
  return name.u8() != nullptr ? kVekIsFileOrDirU8(name.u8()) : 0;
}

VEK_API VEKERR kVekSetPagesToSaveArray(int* pSavePages) {
  CRfCall call("kVekSetPagesToSaveArray", __LINE__);
  // Both ways out report API_NOT_AVAILABLE_ERR; the array is never read, and its address is only
  // traced.
  if (!call) return API_NOT_AVAILABLE_ERR;
  call.trace().Enter("pSavePages=%p", pSavePages);
  return call.FailQuiet(API_NOT_AVAILABLE_ERR, __LINE__);
}

}  // extern "C"

// These four are C++ overloads for narrow and UTF-16 text, so they stay outside the extern "C"
// block. The text is tested as it stands, without conversion or access to the disk.
VEK_API bool isRelativePath(const char* path) { return relative_path(path); }
VEK_API bool isRelativePath(const char16_t* path) { return relative_path(path); }
VEK_API bool isAbsolutePath(const char* path) { return absolute_path(path); }
VEK_API bool isAbsolutePath(const char16_t* path) { return absolute_path(path); }
