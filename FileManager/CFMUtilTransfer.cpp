// The utilities that change files by path: removal of streams and storages, and
// the copy and move of streams.
#include <string>

#include "Engine/Include/FMStream.h"
#include "Engine/Include/FMUtil.h"
#include "FileManager/CCheck.h"
#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CFMUtilCore.h"
#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMStreamTrace.h"

using namespace vek::fm::util;
using vek::fm::CTraceLine;

namespace {

const char16_t* Text(const char16_t* path) noexcept { return path != nullptr ? path : u""; }

// Removes the object that the full path names through the back-end of its kind,
// unless a handle of the process has it open. An empty path names nothing: it is
// refused, so that no call ever reaches the current folder by accident. Runs
// under the open/close lock, as opens and closes do: no handle opens between the
// check and the removal, and none that the removal shares closes under it.
void RemoveOpenChecked(const char16_t* path, bool force) {
  std::u16string full;
  FullPath(path, full);
  if (full.empty()) vek::fm::Raise(FILE_SYNTAX_ERR, kSource, __LINE__);
  CFMManager* manager = CFMManager::Instance();
  CFMLockGuard guard(manager != nullptr ? manager->OpenCloseLock() : nullptr);
  CheckElementNotOpen(full);
  CPath parsed(full.c_str());
  CFMError owner;
  CFMFileBuffered(parsed).Backend()->Remove(full.c_str(), &owner, force);
}

}  // namespace

_FM_ERROR CFMUtil::RemoveStream(const char16_t* path, bool force) {
  CTraceLine(kSource, __LINE__) << "CFMStream::Remove : " << Text(path);
  return Frame([&] {
    // A folder goes with everything in it; only RemoveStorage may do that.
    if (CPath(path).NamesStorage()) return _FM_ERROR{FILE_INVALIDPARAMETER_ERR};
    RemoveOpenChecked(path, force);
    return _FM_ERROR{0};
  });
}

_FM_ERROR CFMUtil::RemoveStorage(const char16_t* path, bool force) {
  CTraceLine(kSource, __LINE__) << "CFMUtil::RemoveStorage \t<<" << Text(path) << ">>";
  return Frame([&] {
    RemoveOpenChecked(path, force);
    return _FM_ERROR{0};
  });
}

_FM_ERROR CFMUtil::CopyStream(const char16_t* target, const char16_t* source, uint32_t mode, bool append) {
  CTraceLine(kSource, __LINE__) << "CFMStream::Copy \t<<" << Text(source) << ">> --> <<" << Text(target)
                                << ">>";
  return Frame([&] {
    CheckStreamTransfer(Text(source), Text(target));
    CFMStreamExcp stream;
    stream.Open(source, FM_READ, FM_CHECKED);
    stream.Copy(target, mode, append);
    stream.Close();
    return _FM_ERROR{0};
  });
}

_FM_ERROR CFMUtil::MoveStream(const char16_t* target, const char16_t* source) {
  CTraceLine(kSource, __LINE__) << "CFMStream::Move : " << Text(source) << "--> " << Text(target);
  return Frame([&] {
    std::u16string fullTarget, fullSource;
    FullPath(target, fullTarget);
    FullPath(source, fullSource);
    CheckStreamTransfer(fullSource.c_str(), fullTarget.c_str());
    const _FM_ERROR copied = CopyStream(fullTarget.c_str(), fullSource.c_str(), 0, false);
    if (copied != 0) return copied;
    return RemoveStream(fullSource.c_str(), false);
  });
}
