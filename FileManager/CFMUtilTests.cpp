// The path tests of the file-manager utilities: existence of streams and
// storages, compound paths and files, handles in use, and the access test.
#include <string>

#include "Engine/Include/FMUtil.h"
#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CFMUtilCore.h"
#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"
#include "platform/compound/Compound.h"

using namespace vek::fm::util;

namespace {

// The manager's open/close lock for the scope, while the manager runs.
CFMSynchronize* OpenCloseLock() noexcept {
  CFMManager* manager = CFMManager::Instance();
  return manager != nullptr ? manager->OpenCloseLock() : nullptr;
}

// Whether the full path names an object of the wanted kind (kPathStream or
// kPathStorage), asked of the back-end of its kind.
bool Exists(const char16_t* path, uint32_t wanted) {
  CFMLockGuard guard(OpenCloseLock());
  std::u16string full;
  FullPath(path, full);
  CPath parsed(full.c_str());
  parsed.BuildParts();
  if ((parsed.Kind() & wanted) == 0) return false;
  CFMFile* backend = CFMFileBuffered(parsed).Backend();
  return wanted == kPathStream ? backend->IsExistingStream(parsed) : backend->IsExistingStorage(parsed);
}

// Whether the file on disk that holds the path is a compound file.
bool OnCompoundFile(CPath& parsed) {
  CFMManager* manager = CFMManager::Instance();
  if (manager == nullptr) vek::fm::Raise(FILE_INIT_ERR, kSource, __LINE__, "the file manager is not loaded");
  std::u16string disk;
  parsed.BuildParts();
  manager->Backend(kKindCompound)->GetRootName(parsed, disk);
  return vek::platform::stg_is_storage_file(disk.c_str()) == S_OK;
}

}  // namespace

_FM_ERROR CFMUtil::IsExistingStream(const char16_t* path, bool& exists) {
  return Frame([&] {
    exists = Exists(path, kPathStream);
    return _FM_ERROR{0};
  });
}

_FM_ERROR CFMUtil::IsExistingStorage(const char16_t* path, bool& exists) {
  return Frame([&] {
    exists = Exists(path, kPathStorage);
    return _FM_ERROR{0};
  });
}

_FM_ERROR CFMUtil::IsItCompoundStream(const char16_t* path, bool& result) {
  return Frame([&] {
    result = CPath(path).Kind() == (kPathCompound | kPathStream);
    return _FM_ERROR{0};
  });
}

_FM_ERROR CFMUtil::IsItCompoundStorage(const char16_t* path, bool& result) {
  return Frame([&] {
    CPath parsed(path);
    result = parsed.Kind() == (kPathCompound | kPathStorage) && OnCompoundFile(parsed);
    return _FM_ERROR{0};
  });
}

_FM_ERROR CFMUtil::IsItSysCompoundFile(const char16_t* path, bool& result) {
  return Frame([&] {
    CPath parsed(path);
    result = OnCompoundFile(parsed);
    return _FM_ERROR{0};
  });
}

_FM_ERROR CFMUtil::IsStreamInUse(const char16_t* path, bool& inUse) {
  return Frame([&] {
    CFMLockGuard guard(OpenCloseLock());
    std::u16string full;
    FullPath(path, full);
    CFMManager* manager = CFMManager::Instance();
    inUse = manager != nullptr && manager->GetHandleCount(full) > 0;
    return _FM_ERROR{0};
  });
}

_FM_ERROR CFMUtil::CheckStreamAccess(const char16_t* path, int access) {
  return Frame([&] {
    CFMLockGuard guard(OpenCloseLock());
    CPath parsed(path);
    parsed.BuildParts();
    if (parsed.NamesStorage()) return _FM_ERROR{FILE_INVALIDPARAMETER_ERR};
    return CFMFileBuffered(parsed).Backend()->CheckStreamAccess(parsed, access);
  });
}
