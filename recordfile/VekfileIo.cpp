// Input and output on an open record-file handle: each call goes to the memory,
// file-manager or standard-I/O back-end of its handle, and a value that is no
// open handle is refused without being used.
#include <cstring>

#include "recordfile/VekfileCall.h"
#include "recordfile/VekfileFm.h"
#include "recordfile/VekfileMem.h"
#include "recordfile/VekfileStdio.h"

namespace vek::rf {
namespace {

// None is the refusal case: the handle matches no open memory entry, no live stream and no usable
// standard-I/O entry, and each switch below answers it with API_PARAMETER_ERR or FILE_ERR.
enum class Backend { None, Memory, Stream, Stdio };

// entry is set for Memory and Stdio only. For Stream it stays null, because the file-manager calls
// take the handle value itself, so never dereference it in a Stream case.
struct Target {
  Backend backend;
  VekFileEntry* entry;
};

// A memory entry in either file mode; else a live file-manager stream while the
// file manager has file paths; else a standard-I/O entry.
inline Target classify(VEKHANDLE h) noexcept {
  // The kind is read here without the table lock, so another thread may close the entry after this
  // check. The memory functions therefore test the kind again under the lock and answer
  // API_PARAMETER_ERR when the entry is no longer open.
  VekFileEntry* e = entry_of(h);
  if (e != nullptr && e->kind == EntryKind::Memory) return {Backend::Memory, e};
  // This return ends the decision in file-manager mode: the standard-I/O test below is not reached
  // while the mode is 0, so a handle opened in the other mode is not used through the wrong
  // back-end. Memory entries come first because they work in both modes.
  if (g_VekCrtMode.load(std::memory_order_relaxed) == 0) {
    return {fm::is_live(h) ? Backend::Stream : Backend::None, nullptr};
  }
  if (e != nullptr && e->kind == EntryKind::Stdio) return {Backend::Stdio, e};
  return {Backend::None, nullptr};
}

// Handles are integers, while the %p of the trace formats needs a pointer; the result is only
// printed.
void* as_pointer(VEKHANDLE h) noexcept { return reinterpret_cast<void*>(h); }

}  // namespace
}  // namespace vek::rf

using namespace vek::rf;

extern "C" {

VEK_API VEKERR kVekRead(VEKHANDLE hLog, void* buffer, unsigned size, unsigned* read) {
  CRfCall call("kVekRead", __LINE__);
  // The count is cleared before any check, so a caller that looks at it after a refusal finds 0
  // and not an old value.
  if (read != nullptr) *read = 0;
  // A null buffer is accepted when size is 0, because no byte is then copied.
  if (hLog == 0 || read == nullptr || (buffer == nullptr && size != 0)) {
    return call.Fail(API_PARAMETER_ERR, nullptr, __LINE__);
  }
  const Target t = classify(hLog);
  VEKERR code;
  switch (t.backend) {
    case Backend::Memory:
      // Reaching the end is no error for memory: with 10 bytes of data and the position at 8, a
      // request for 5 gives *read = 2 and code 0, and the next one gives 0 bytes and code 0.
      // Callers must look at the count to notice the end.
      code = mem::read(*t.entry, buffer, size, read);
      return code != 0 ? call.Fail(code, nullptr, __LINE__) : 0;
    case Backend::Stream:
      code = fm::read(hLog, buffer, size, read);
      return code != 0 ? call.Pass(code, nullptr, __LINE__) : 0;
    case Backend::Stdio:
      code = stdio::read(*t.entry, buffer, size, read);
      return code != 0 ? call.Pass(code, nullptr, __LINE__) : 0;
    case Backend::None:
      break;
  }
  // Only Backend::None arrives here, as the other cases return inside the switch.
  return API_PARAMETER_ERR;
}

VEK_API VEKERR kVekWrite(VEKHANDLE hLog, const void* buffer, unsigned size, unsigned* written) {
  CRfCall call("kVekWrite", __LINE__);
  if (written != nullptr) *written = 0;
  if (hLog == 0 || written == nullptr || (buffer == nullptr && size != 0)) {
    return call.Fail(API_PARAMETER_ERR, nullptr, __LINE__);
  }
  const Target t = classify(hLog);
  VEKERR code;
  switch (t.backend) {
    case Backend::Memory:
      // A memory write is all or nothing and reports no count. So *written is set here after
      // success, and after a failure, such as a block that cannot grow, it keeps the 0 from above.
      code = mem::write(*t.entry, buffer, size);
      if (code != 0) return call.Fail(code, nullptr, __LINE__);
      *written = size;
      return 0;
    case Backend::Stream:
      code = fm::write(hLog, buffer, size, written);
      return code != 0 ? call.Pass(code, nullptr, __LINE__) : 0;
    case Backend::Stdio:
      code = stdio::write(*t.entry, buffer, size, written);
      return code != 0 ? CRfCall::Record(code, nullptr, __LINE__) : 0;
    case Backend::None:
      break;
  }
  return API_PARAMETER_ERR;
}

VEK_API VEKERR kVekSeek(VEKHANDLE hLog, int64_t offset, int origin) {
  CRfCall call("kVekSeek", __LINE__);
  if (hLog == 0) return call.Fail(API_PARAMETER_ERR, nullptr, __LINE__);
  const Target t = classify(hLog);
  VEKERR code;
  switch (t.backend) {
    case Backend::Memory:
      // For memory the origin is 0 for the start, 1 for the current position and 2 for the end,
      // and the target is clamped to the data. With a size of 100, offset 50 from origin 2 lands
      // on 100, and offset -500 lands on 0, both with code 0. Another origin gives FILE_SEEK_ERR.
      code = mem::seek(*t.entry, offset, origin);
      return code != 0 ? call.Fail(code, nullptr, __LINE__) : 0;
    case Backend::Stream:
      code = fm::seek(hLog, offset, origin);
      return code != 0 ? call.Pass(code, nullptr, __LINE__) : 0;
    case Backend::Stdio:
      code = stdio::seek(*t.entry, offset, origin);
      return code != 0 ? call.Fail(code, nullptr, __LINE__) : 0;
    case Backend::None:
      break;
  }
  return API_PARAMETER_ERR;
}

VEK_API VEKERR kVekTell(VEKHANDLE hLog, uint64_t* pos) {
  CRfCall call("kVekTell", __LINE__);
  if (hLog == 0 || pos == nullptr) return call.Fail(API_PARAMETER_ERR, nullptr, __LINE__);
  const Target t = classify(hLog);
  VEKERR code;
  switch (t.backend) {
    case Backend::Memory:
      // The position counts from the start of the handle's own view, not from the start of the
      // block: a view that begins at block offset 100 reports 0 right after it is opened.
      code = mem::tell(*t.entry, pos);
      return code != 0 ? call.Fail(code, nullptr, __LINE__) : 0;
    case Backend::Stream:
      code = fm::tell(hLog, pos);
      return code != 0 ? call.Pass(code, nullptr, __LINE__) : 0;
    case Backend::Stdio:
      code = stdio::tell(*t.entry, pos);
      return code != 0 ? call.FailQuiet(code, __LINE__) : 0;
    case Backend::None:
      break;
  }
  return API_PARAMETER_ERR;
}

VEK_API VEKERR kVekGetFileSize(VEKHANDLE hLog, uint64_t* pSize) {
  CRfCall call("kVekGetFileSize", __LINE__);
  if (call) call.trace().Enter("hLog=%p, pSize=%p", as_pointer(hLog), pSize);
  if (hLog == 0 || pSize == nullptr) return call.Fail(API_PARAMETER_ERR, nullptr, __LINE__);
  const Target t = classify(hLog);
  switch (t.backend) {
    case Backend::Memory:
      // This is the size of the handle's view, which can be less than the length that
      // kVekGetMemFilePtr gives for the same handle.
      return call.Return(mem::get_size(*t.entry, pSize), __LINE__);
    case Backend::Stream:
      return call.Return(fm::get_size(hLog, pSize), __LINE__);
    case Backend::Stdio:
      return call.Return(stdio::get_size(*t.entry, pSize), __LINE__);
    case Backend::None:
      break;
  }
  return API_PARAMETER_ERR;
}

VEK_API VEKERR kVekSetFileSize(VEKHANDLE hLog, uint64_t size) {
  CRfCall call("kVekSetFileSize", __LINE__);
  // The size is traced as a signed number, so the special value UINT64_MAX appears as -1.
  if (call) call.trace().Enter("hLog=%p, pSize=%I64i", as_pointer(hLog), static_cast<int64_t>(size));
  if (hLog == 0) return call.Fail(API_PARAMETER_ERR, nullptr, __LINE__);
  const Target t = classify(hLog);
  VEKERR code = 0;
  switch (t.backend) {
    case Backend::Memory:
      // UINT64_MAX means "cut or extend at the current position". The memory back-end resolves it
      // itself, under the same lock as the change, so it is passed on as it is.
      return call.Return(mem::set_size(*t.entry, size), __LINE__);
    case Backend::Stream:
      // Here the special value is replaced by the position first: at position 4096 the call
      // becomes set_size(4096). If tell fails, the size is not touched and the code of tell is
      // returned.
      if (size == UINT64_MAX) code = fm::tell(hLog, &size);
      if (code == 0) code = fm::set_size(hLog, size);
      return call.Return(code, __LINE__);
    case Backend::Stdio:
      if (size == UINT64_MAX) code = stdio::tell(*t.entry, &size);
      if (code == 0) code = stdio::set_size(*t.entry, size);
      return call.Return(code, __LINE__);
    case Backend::None:
      break;
  }
  return API_PARAMETER_ERR;
}

VEK_API VEKERR kVekCommit(VEKHANDLE hLog) {
  CRfCall call("kVekCommit", __LINE__);
  if (call) call.trace().Enter("hLog=%p", as_pointer(hLog));
  if (hLog == 0) return call.Fail(API_PARAMETER_ERR, nullptr, __LINE__);
  const Target t = classify(hLog);
  switch (t.backend) {
    case Backend::Memory:
      // Memory entries have nothing behind them to flush, so a commit succeeds at once.
      return call.Return(0, __LINE__);
    case Backend::Stream:
      return call.Return(fm::commit(hLog), __LINE__);
    case Backend::Stdio:
      return call.Return(stdio::commit(*t.entry), __LINE__);
    case Backend::None:
      break;
  }
  return API_PARAMETER_ERR;
}

VEK_API VEKERR kVekClose(VEKHANDLE hLog) {
  CRfCall call("kVekClose", __LINE__);
  if (call) call.trace().Enter("hLog=%p", as_pointer(hLog));
  // Closing the zero handle succeeds, unlike in the other functions here, so cleanup code may
  // close a handle that was never opened.
  if (hLog == 0) return 0;
  const Target t = classify(hLog);
  switch (t.backend) {
    case Backend::Memory:
      // Closing need not free the data: an owned entry that is permanent or was made with the
      // create bit stays in the table as closed memory, and the next open of its name finds it
      // again. Views and caller memory are always released.
      return call.Return(mem::close(*t.entry), __LINE__);
    case Backend::Stream:
      return call.Return(fm::close(hLog), __LINE__);
    case Backend::Stdio:
      return call.Return(stdio::close(*t.entry), __LINE__);
    case Backend::None:
      break;
  }
  return API_PARAMETER_ERR;
}

VEK_API VEKERR kVekWriteString(VEKHANDLE hLog, const char* pStr) {
  CRfCall call("kVekWriteString", __LINE__);
  if (call) call.trace().Enter("hLog=%p, pStr=%s", as_pointer(hLog), pStr);
  if (pStr == nullptr) return call.Fail(API_PARAMETER_ERR, nullptr, __LINE__);
  size_t left = std::strlen(pStr);
  VEKERR code = 0;
  // The body runs at least once, so an empty string still goes through kVekWrite with size 0 and a
  // bad handle is reported. The terminating zero is not written.
  do {
    // kVekWrite takes a 32-bit size, so longer text goes out in parts: 5,000,000,000 bytes become
    // one write of 4,294,967,295 and one of 705,032,705.
    const unsigned chunk = left > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(left);
    unsigned written;
    code = kVekWrite(hLog, pStr, chunk, &written);
    pStr += chunk;
    left -= chunk;
  } while (code == 0 && left != 0);
  return call.Return(code, __LINE__);
}

VEK_API bool VekEOF(VEKHANDLE hLog) {
  uint64_t pos, size;
  // A failed query counts as the end, so a loop that runs until VekEOF stops on a bad handle
  // instead of spinning.
  if (kVekTell(hLog, &pos) != 0 || kVekGetFileSize(hLog, &size) != 0) return true;
  return pos == size;
}

// The unnamed pointer argument is ignored, and the call behaves exactly as kVekRead.
VEK_API VEKERR kVekReadControlled(VEKHANDLE hLog, void* buffer, unsigned size, void*, unsigned* read) {
  return kVekRead(hLog, buffer, size, read);
}

VEK_API VEKERR kVekWriteControlled(VEKHANDLE hLog, const void* buffer, unsigned size, void*, unsigned* written) {
  return kVekWrite(hLog, buffer, size, written);
}

VEK_API VEKERR kVekIsMemFile(VEKHANDLE hLog) {
  // The answer is an error code and not a truth value: 0 means yes, FILE_ERR means no.
  return classify(hLog).backend == Backend::Memory ? 0 : FILE_ERR;
}

VEK_API VEKERR kVekMakePermanent(VEKHANDLE hLog, int permanent) {
  const Target t = classify(hLog);
  // The flag is inverted, since the entry stores "temporary". It takes effect at close, where it
  // decides whether an owned entry without the create bit is kept or freed.
  return t.backend == Backend::Memory ? mem::set_temporary(*t.entry, permanent == 0) : FILE_ERR;
}

}  // extern "C"

// This overload and the next stand outside the extern "C" block because two functions of one name
// with different parameters cannot both have C linkage.
VEK_API VEKERR kVekGetMemFilePtr(VEKHANDLE hLog, unsigned char** ptMem, uint64_t* pdwLength) {
  CRfCall call("kVekGetMemFilePtr", __LINE__);
  if (call) call.trace().Enter("hLog=%p, ptMem=%p, pdwLength=%p", as_pointer(hLog), ptMem, pdwLength);
  if (hLog == 0 || ptMem == nullptr || pdwLength == nullptr) {
    return call.Fail(API_PARAMETER_ERR, nullptr, __LINE__);
  }
  const Target t = classify(hLog);
  switch (t.backend) {
    case Backend::Memory:
      // The pointer is the live block, not a copy, and a later write that grows the block may move
      // it. The length runs from the block start: a view at offset 100 with 50 bytes gives 150.
      return call.Return(mem::block_of(*t.entry, ptMem, pdwLength), __LINE__);
    case Backend::Stream:
      return call.Return(fm::mem_file_ptr(hLog, ptMem, pdwLength), __LINE__);
    case Backend::Stdio:
      return call.FailQuiet(FILE_ACCESS_ERR, __LINE__);
    case Backend::None:
      break;
  }
  return API_PARAMETER_ERR;
}

VEK_API VEKERR kVekGetMemFilePtr(const char* szFilename, unsigned char** ptMem, uint64_t* pdwLength) {
  CRfCall call("kVekGetMemFilePtr", __LINE__);
  if (call) call.trace().Enter("szFilename=%s, ptMem=%p, pdwLength=%p", szFilename, ptMem, pdwLength);
  if (szFilename == nullptr || ptMem == nullptr || pdwLength == nullptr) {
    return call.Fail(API_PARAMETER_ERR, nullptr, __LINE__);
  }
  // The name is looked up directly in the table, so no handle is needed and the file mode plays no
  // part. Memory files that are closed but kept are found too.
  const VEKERR code = mem::block_of(szFilename, ptMem, pdwLength);
  return code != 0 ? call.FailQuiet(code, __LINE__) : call.Return(0, __LINE__);
}
