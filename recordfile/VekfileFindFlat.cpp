// The flat directory search: the matches of one folder as full paths, folders on
// request, "." and ".." never, and the UTF-8 forms over the UTF-16 ones.
#include <new>

#include "recordfile/VekfileCall.h"
#include "recordfile/VekfileFind.h"
#include "recordfile/VekfileText.h"

namespace vek::rf {
namespace {

bool is_separator(char16_t c) noexcept { return c == '/' || c == '\\'; }

// A pattern ending in '.' and three characters, none of them '*': names of four
// or more characters then need a '.' among their last four. Only such names can
// match a three-character extension through a longer one.
bool wants_extension_filter(std::u16string_view pattern) noexcept {
  // The scan runs backwards so the last dot decides, and a separator met first means the final
  // segment has no dot. "*.txt" gives ext "txt" and turns the filter on; "*.c" and "*.t*" leave it
  // off because ext is not three characters long.
  for (size_t i = pattern.size(); i-- > 0;) {
    const char16_t c = pattern[i];
    if (is_separator(c)) return false;
    if (c != '.') continue;
    const std::u16string_view ext = pattern.substr(i + 1);
    return ext.size() == 3 && ext.find(u'*') == std::u16string_view::npos;
  }
  return false;
}

// With the filter on, "page.htm" passes since its last four characters are ".htm", while
// "page.html" fails because "html" holds no dot. Names under four characters, such as "a.c", pass
// unchecked.
bool passes_extension_filter(std::u16string_view name) noexcept {
  if (name.size() < 4) return true;
  return name.substr(name.size() - 4).find(u'.') != std::u16string_view::npos;
}

// Takes entries until one is accepted: its path is then in the context and
// returned; null when the listing is used up.
const char16_t* next_match(VekFindContext& f, int* pbDir) {
  while (f.next < f.entries.size()) {
    // The index moves on before the entry is judged, so a rejected entry, or one whose conversion
    // runs out of memory, is not looked at again by a later call.
    const platform::found_entry& e = f.entries[f.next++];
    const bool dots = e.name == "." || e.name == "..";
    if (dots) continue;
    // This is written before the extension filter runs, so the value describes a result only when
    // a path is returned. Callers should test it for nonzero.
    if (pbDir != nullptr) *pbDir = e.folder ? 0x10 : 0;
    if (e.folder && pbDir == nullptr) continue;
    const std::u16string name = platform::utf16_from_os_name(e.name);
    if (f.extensionFilter && !passes_extension_filter(name)) continue;
    // Cutting back to the folder part drops the previous name. The same buffer serves each result,
    // so a returned path holds only until the next step or the close of the search.
    f.path.resize(f.folderLength);
    f.path.add(name.data(), name.size());
    f.currentIsLink = e.link;
    return f.path.str();
  }
  return nullptr;
}

// Shared end of the first and next calls. Both set *ppFile to null beforehand, which is what the
// caller sees if next_match throws.
VEKERR find_next(CRfCall& call, VekFindContext& f, const char16_t** ppFile, int* pbDir) {
  try {
    *ppFile = next_match(f, pbDir);
  } catch (const std::bad_alloc&) {
    return call.Return(MEM_NOTENOUGH_ERR, __LINE__);
  }
  if (*ppFile == nullptr) return call.Return(FILE_NOMORE_WARN, __LINE__);
  if (call) call.trace().At(__LINE__).Note("*ppFile=%S", *ppFile);
  return call.Return(0, __LINE__);
}

// The UTF-8 copy of a result, kept in the search.
const char* narrow_copy(VekFindContext* f, const char16_t* path) {
  if (path == nullptr) return nullptr;
  try {
    f->narrow = utf8_of(path);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return f->narrow.c_str();
}

}  // namespace
}  // namespace vek::rf

using namespace vek::rf;

extern "C" {

VEK_API VEKERR kVekFindFirstW(const char16_t* pPath, VekFindContext** phFind, const char16_t** ppFile,
                              int* pbDir) {
  CRfCall call("kVekFindFirst", __LINE__);
  if (call) call.trace().Enter("pPath=%S, phFind=%p, ppFile=%p, pbDir=%p", pPath, phFind, ppFile, pbDir);
  if (phFind == nullptr || ppFile == nullptr) return call.Return(API_PARAMETER_ERR, __LINE__);
  *phFind = nullptr;
  *ppFile = nullptr;
  if (pPath == nullptr) return call.Return(FILE_NOMORE_WARN, __LINE__);
  VekFindContext* f = new (std::nothrow) VekFindContext;
  if (f == nullptr) return call.Return(MEM_NOTENOUGH_ERR, __LINE__);
  try {
    const std::u16string_view pattern(pPath);
    f->extensionFilter = wants_extension_filter(pattern);
    const size_t cut = pattern.find_last_of(u"/\\");
    f->folderLength = cut == std::u16string_view::npos ? 0 : cut + 1;
    f->path.set(pPath, f->folderLength);
    // The whole listing is taken here; later steps only walk it and do not go back to the folder.
    if (!vek::platform::find_entries(pattern, f->entries)) {
      delete f;
      return call.Return(FILE_NOMORE_WARN, __LINE__);
    }
  } catch (const std::bad_alloc&) {
    delete f;
    return call.Return(MEM_NOTENOUGH_ERR, __LINE__);
  }
  *phFind = f;
  // The handle is handed out before the first match is sought, so FILE_NOMORE_WARN can come with a
  // non-null *phFind, which the caller still has to close.
  return find_next(call, *f, ppFile, pbDir);
}

VEK_API VEKERR kVekFindNextW(VekFindContext* hFind, const char16_t** ppFile, int* pbDir) {
  CRfCall call("kVekFindNext", __LINE__);
  if (call) call.trace().Enter("hFind=%p, ppFile=%p, pbDir=%p", hFind, ppFile, pbDir);
  if (ppFile == nullptr) return call.Return(API_PARAMETER_ERR, __LINE__);
  *ppFile = nullptr;
  if (hFind == nullptr) return call.Return(FILE_NOMORE_WARN, __LINE__);
  // Once the listing is used up the index stays at its end, so further calls keep returning
  // FILE_NOMORE_WARN.
  return find_next(call, *hFind, ppFile, pbDir);
}

VEK_API VEKERR kVekFindClose(VekFindContext* hFind) {
  CRfCall call("kVekFindClose", __LINE__);
  if (call) call.trace().Enter("hFind=%p", hFind);
  if (hFind == nullptr) return call.FailQuiet(FILE_NOMORE_WARN, __LINE__);
  delete hFind;
  return call.Return(0, __LINE__);
}

VEK_API VEKERR kVekFindFirst(const char* pPath, VekFindContext** phFind, const char** ppFile, int* pbDir) {
  // The null result pointer is passed on so that the UTF-16 form traces and returns the parameter
  // error; it does so before looking at the pattern.
  if (ppFile == nullptr) return kVekFindFirstW(nullptr, phFind, nullptr, pbDir);
  *ppFile = nullptr;
  std::u16string pattern;
  try {
    if (pPath != nullptr) pattern = utf16_of(pPath);
  } catch (const std::bad_alloc&) {
    // The UTF-16 form, which otherwise clears the handle, is not reached on this path.
    if (phFind != nullptr) *phFind = nullptr;
    return MEM_NOTENOUGH_ERR;
  }
  const char16_t* wide = nullptr;
  const VEKERR code = kVekFindFirstW(pPath != nullptr ? pattern.c_str() : nullptr, phFind, &wide, pbDir);
  // The code is tested first because phFind may be null after a failure. If the copy fails, the
  // search stays open in *phFind and must still be closed.
  if (code == 0 && (*ppFile = narrow_copy(*phFind, wide)) == nullptr) return MEM_NOTENOUGH_ERR;
  return code;
}

VEK_API VEKERR kVekFindNext(VekFindContext* hFind, const char** ppFile, int* pbDir) {
  if (ppFile == nullptr) return kVekFindNextW(hFind, nullptr, pbDir);
  *ppFile = nullptr;
  const char16_t* wide = nullptr;
  const VEKERR code = kVekFindNextW(hFind, &wide, pbDir);
  // A zero code implies a non-null hFind, so the copy can be stored in it. A failed copy loses
  // this result, as the search has already moved past it.
  if (code == 0 && (*ppFile = narrow_copy(hFind, wide)) == nullptr) return MEM_NOTENOUGH_ERR;
  return code;
}

}  // extern "C"
