// Opening record files: the name forms, the open modes of the two file back-ends,
// second handles at an offset, and the switch between standard I/O and the file
// manager.
#include <cerrno>

#include "Engine/Include/RmMemLeak.h"
#include "Engine/Include/RmStrHolders.h"
#include "Engine/Include/VekfileU8.h"
#include "platform/StdioFile.h"
#include "recordfile/VekfileCall.h"
#include "recordfile/VekfileFm.h"
#include "recordfile/VekfileMem.h"
#include "recordfile/VekfileNames.h"
#include "recordfile/VekfileStdio.h"
#include "recordfile/VekfileZip.h"

namespace vek::rf {
namespace {

// File-manager open flags of an open mode, or 0 for a mode file paths refuse.
uint32_t fm_flags(int mode) noexcept {
  // Both back-ends accept the same modes, 2 and 4 to 7, and every accepted mode has a nonzero
  // flag, so 0 is free to mean refusal. stdio::mode_string must keep to the same set, or a mode
  // would open under one back-end and be refused under the other.
  switch (mode) {
    case 2:
      return 0x2;  // FM_READ
    case 4:
      return 0x4;  // FM_WRITE
    case 5:
      return 0x5;  // FM_CREATE | FM_WRITE
    // Read-write is a bit of its own, not 0x2 | 0x4, so the mode cannot be passed through as
    // flags: 6 becomes 0x8, and 7 adds the create bit 0x1 to make 0x9.
    case 6:
      return 0x8;  // FM_RDWR
    case 7:
      return 0x9;  // FM_CREATE | FM_RDWR
    default:
      return 0;
  }
}

// An entry held for a standard-I/O open while the file is opened outside the
// lock: it is taken first, so that a full table refuses before any file is
// created or truncated.
class CReservedEntry {
 public:
  CReservedEntry() noexcept {
    CTableLock lock;
    m_entry = take_free_entry(&m_handle);
    // Marked before the lock is released, so that no other open takes the same entry. Until Fill
    // changes the kind, stdio::close refuses the entry with API_PARAMETER_ERR.
    if (m_entry != nullptr) m_entry->kind = EntryKind::Reserved;
  }
  ~CReservedEntry() {
    if (m_entry == nullptr) return;
    CTableLock lock;
    release_entry(*m_entry);
  }
  CReservedEntry(const CReservedEntry&) = delete;
  CReservedEntry& operator=(const CReservedEntry&) = delete;

  explicit operator bool() const noexcept { return m_entry != nullptr; }

  // Makes the entry a standard-I/O handle for stream; false (nothing kept) when the
  // name cannot be copied.
  bool Fill(FILE* stream, const char* name, uint64_t viewOffset, VEKHANDLE* h) noexcept {
    // Copied before the lock is taken. On failure the entry stays reserved for the destructor to
    // release, and stream still belongs to the caller.
    char* copy = D_rm_strdup(name);
    if (copy == nullptr) return false;
    CTableLock lock;
    m_entry->name = copy;
    m_entry->stream = stream;
    m_entry->viewOffset = viewOffset;
    m_entry->kind = EntryKind::Stdio;
    *h = m_handle;
    // Hands the entry over to the handle: the destructor sees null and leaves it alone.
    m_entry = nullptr;
    return true;
  }

 private:
  // Null when the table was full, and again after a successful Fill; otherwise the destructor has
  // an entry to release.
  VekFileEntry* m_entry;
  VEKHANDLE m_handle = 0;
};

VEKERR open_stdio(CRfCall& call, const char* name, int mode, VEKHANDLE* h) {
  const char* streamMode = stdio::mode_string(mode);
  if (streamMode == nullptr) return call.Pass(FILE_SYNTAX_ERR, nullptr, __LINE__);
  CReservedEntry entry;
  if (!entry) return call.Fail(FILE_OPEN_ERR, name, __LINE__);
  FILE* stream = fopenU8(name, streamMode);
  // errno is read while the return value is built, before the destructor of entry takes the lock
  // and could change it.
  if (stream == nullptr) return call.Pass(code_from_errno(errno, FILE_OPEN_ERR), name, __LINE__);
  if (!entry.Fill(stream, name, 0, h)) {
    std::fclose(stream);
    return call.Fail(FILE_MEM_ERR, name, __LINE__);
  }
  return call.Return(0, __LINE__);
}

VEKERR open_file_manager(CRfCall& call, const char* name, int mode, VEKHANDLE* h) {
  const uint32_t flags = fm_flags(mode);
  if (flags == 0) return call.Fail(FILE_SYNTAX_ERR, nullptr, __LINE__);
  const VEKERR code = fm::open(name, flags, h);
  if (code != 0) {
    *h = 0;
    return call.Pass(code, name, __LINE__);
  }
  return call.Return(0, __LINE__);
}

VEKERR open_zip(CRfCall& call, const char* name, const ZipName& zip, VEKHANDLE* h) {
  bool found;
  // A name the memory table already knows is served from there without reading the archive. found
  // separates an unknown name from a reopen that failed, whose code is returned without trying a
  // load.
  VEKERR code = mem::reopen(name, 2, h, &found);
  if (!found) {
    // Loaded outside the lock; the entry is taken afterwards.
    unsigned char* block = nullptr;
    uint64_t size = 0;
    code = zip::load_entry(zip.archive, zip.offset, &block, &size);
    if (code == 0) code = mem::adopt(name, block, size, h);
  }
  return code != 0 ? call.Fail(code, name, __LINE__) : call.Return(0, __LINE__);
}

VEKERR open_at_offset_stdio(CRfCall& call, VekFileEntry& e, int mode, VEKHANDLE* h) {
  const char* streamMode = stdio::mode_string(mode);
  if (streamMode == nullptr) return call.Pass(FILE_SYNTAX_ERR, nullptr, __LINE__);
  FILE* old = stdio::stream_of(e);
  // Reserved before the flush, so a full table leaves the old stream untouched.
  CReservedEntry entry;
  if (!entry) return call.Pass(FILE_OPEN_ERR, e.name, __LINE__);
  // Bytes still buffered in the old stream must reach the file first, or the second stream would
  // not see them.
  if (std::fflush(old) != 0) return call.Pass(code_from_errno(errno, FILE_WRITE_ERR), e.name, __LINE__);
  FILE* stream = platform::reopen_stream(old, streamMode);
  if (stream == nullptr) return call.Pass(code_from_errno(errno, FILE_OPEN_ERR), e.name, __LINE__);
  // This is the position in the file, not in the old handle's view. If the old view starts at 100
  // and its handle tells 20, at is 120, and the new handle's position 0 lies at byte 120.
  const int64_t at = platform::tell_stream(old);
  VEKERR code = 0;
  if (at < 0) {
    code = call.FailQuiet(FILE_ERR, __LINE__);
  } else if (platform::seek_stream(stream, at, SEEK_SET) != 0) {
    code = call.Fail(FILE_SEEK_ERR, nullptr, __LINE__);
  } else if (!entry.Fill(stream, e.name, static_cast<uint64_t>(at), h)) {
    code = call.Fail(FILE_MEM_ERR, e.name, __LINE__);
  }
  // On these failures no entry holds the new stream, so it is closed here; the reservation ends
  // with entry.
  if (code != 0) {
    std::fclose(stream);
    return code;
  }
  return call.Return(0, __LINE__);
}

// kVekOpenU8 of a name converted to UTF-8; a conversion that ran out of memory
// gives FILE_MEM_ERR.
VEKERR open_converted(bool given, const Utf8Str& name, int mode, VEKHANDLE* h) {
  // Without given, a null name from the caller would count as a failed conversion. It goes on to
  // kVekOpenU8 instead, which answers API_PARAMETER_ERR.
  if (given && name.u8() == nullptr) {
    if (h != nullptr) *h = 0;
    return CRfCall::Record(FILE_MEM_ERR, nullptr, __LINE__);
  }
  return kVekOpenU8(name.u8(), mode, h);
}

}  // namespace
}  // namespace vek::rf

using namespace vek::rf;

extern "C" {

VEK_API VEKERR kVekOpenU8(const char* szFilename, int dwMode, VEKHANDLE* phLog) {
  CRfCall call("kVekOpen", __LINE__);
  if (call) call.trace().Enter("szFilename=%s, dwMode=%i, phLog=%p", szFilename, dwMode, phLog);
  // Cleared before any check, so a failed open leaves 0 in the caller's handle.
  if (phLog != nullptr) *phLog = 0;
  if (szFilename == nullptr || phLog == nullptr) return call.Fail(API_PARAMETER_ERR, szFilename, __LINE__);
  // The first character alone decides: a malformed name such as "*abc" also goes to mem::open and
  // is never tried as a path.
  if (szFilename[0] == '*') {
    const VEKERR code = mem::open(szFilename, dwMode, phLog);
    return code != 0 ? call.Fail(code, szFilename, __LINE__) : call.Return(0, __LINE__);
  }
  if (dwMode == 2 && has_zip_form(szFilename)) {
    // A number too large, or an archive name shorter than its length says, names
    // no entry.
    ZipName zip;
    // "zip:120#5:a.zip/:/x" gives offset 120 and archive "a.zip". "zip:0#9:a.zip" has the form,
    // but only 5 of the 9 bytes follow, so it ends here.
    if (!parse_zip_name(szFilename, zip)) return call.Fail(FILE_OPEN_ERR, szFilename, __LINE__);
    return open_zip(call, szFilename, zip, phLog);
  }
  if (g_VekCrtMode.load(std::memory_order_relaxed) != 0) return open_stdio(call, szFilename, dwMode, phLog);
  return open_file_manager(call, szFilename, dwMode, phLog);
}

VEK_API VEKERR kVekOpenX(const char* szFilename, int dwMode, VEKHANDLE* phLog) {
  return kVekOpenU8(szFilename, dwMode, phLog);
}

VEK_API VEKERR kVekOpenW(const char16_t* szFilename, int dwMode, VEKHANDLE* phLog) {
  // The temporary Utf8Str lives until the whole call returns, so the converted name stays valid
  // throughout the open.
  return open_converted(szFilename != nullptr, Utf8Str(szFilename), dwMode, phLog);
}

VEK_API VEKERR kVekOpenA(const char* szFilename, int dwMode, VEKHANDLE* phLog) {
  return open_converted(szFilename != nullptr, Utf8Str(szFilename), dwMode, phLog);
}

// Unlike kVekOpenU8, this leaves *phLogNew as it was on failure; it is written only once the new
// handle exists.
VEK_API VEKERR kVekOpenAtOffset(VEKHANDLE hLog, int dwMode, VEKHANDLE* phLogNew) {
  CRfCall call("kVekOpenAtOffset", __LINE__);
  if (call) {
    call.trace().Enter("hLog=%p, dwMode=%i, phLogNew=%p", reinterpret_cast<void*>(hLog), dwMode, phLogNew);
  }
  if (hLog == 0 || phLogNew == nullptr) return call.Fail(API_PARAMETER_ERR, nullptr, __LINE__);
  // Null is no error yet, since the value may be a file-manager handle. Memory entries come first
  // because they work under either back-end.
  VekFileEntry* e = entry_of(hLog);
  if (e != nullptr && e->kind == EntryKind::Memory) {
    VEKHANDLE h = 0;
    const char* name = nullptr;
    const VEKERR code = mem::open_at_offset(*e, dwMode, &h, &name);
    if (code == FILE_OPEN_ERR) return call.Pass(code, name, __LINE__);
    if (code != 0) return call.Fail(code, nullptr, __LINE__);
    *phLogNew = h;
    return call.Return(0, __LINE__);
  }
  if (g_VekCrtMode.load(std::memory_order_relaxed) == 0) {
    // The mode is only checked here; fm::open_at_offset takes the handle alone. A bad mode is
    // reported ahead of a dead handle, whereas the standard-I/O path below checks the handle
    // first.
    if (fm_flags(dwMode) == 0) return call.Fail(FILE_SYNTAX_ERR, nullptr, __LINE__);
    if (!fm::is_live(hLog)) return API_PARAMETER_ERR;
    VEKHANDLE h = 0;
    const VEKERR code = fm::open_at_offset(hLog, &h);
    if (code == 0) *phLogNew = h;
    return call.Return(code, __LINE__);
  }
  if (e == nullptr || e->kind != EntryKind::Stdio) return API_PARAMETER_ERR;
  return open_at_offset_stdio(call, *e, dwMode, phLogNew);
}

// The outputs are written only after every check has passed, and either may be null. "*4096,16"
// gives address 4096 and length 16; "*4096,0" is refused.
VEK_API bool is_mem_file_name_for_read(uint64_t* address, uint32_t* length, const char* name) {
  return parse_caller_memory(name, address, length);
}

VEK_API VEKERR InitFileManager(bool) {
  const VEKERR code = fm::start();
  // Switched only after a successful start, so a failed one leaves the current back-end in charge
  // of file paths.
  if (code == 0) g_VekCrtMode.store(0, std::memory_order_relaxed);
  return code;
}

VEK_API void QuitFileManager() {
  // The mode tells whether the manager is in use, so a second call in a row skips the stop.
  if (g_VekCrtMode.load(std::memory_order_relaxed) == 0) fm::stop();
  g_VekCrtMode.store(1, std::memory_order_relaxed);
}

}  // extern "C"
