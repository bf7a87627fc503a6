// The stream operations that reach storages and foreign storage streams: the
// storage that holds a stream, and the attach of a caller's stream, which is not
// part of the library yet (FILE_NOT_IMPLEMENTED_ERR).
#include <cstdint>
#include <string>

#include "Engine/Include/FMStorage.h"
#include "Engine/Include/FMStream.h"
#include "FileManager/CCheck.h"
#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CPath.h"
#include "FileManager/CSingleProcessFileRegister.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMStreamTrace.h"
#include "FileManager/FMWrap.h"

namespace {
constexpr const char* kSource = "..\\..\\FileManager\\CFMStream";
}

void CFMStreamExcp::GetStorage(CFMStorageExcp& storage) {
  vek::fm::CTraceLine(kSource, __LINE__) << "CFMStream::GetStorage";
  vek::fm::Guarded(FILE_IO_ERR, kSource, __LINE__, [&] {
    Validator().CheckGetStorage(m_Handle, &m_ErrObj);
    CFileHandle* parent = m_Handle->ParentHandle();
    if (parent != nullptr && (parent->Kind() & kPathKindMask) == kKindPlain) {
      // A folder handle owns nothing, so a copy of it is a storage of its own.
      storage.Initialize(parent->Kind(), m_Flags);
      storage.m_Handle = parent->Clone();
      storage.m_Register->Register(storage.m_Handle);
      return;
    }
    // A compound storage handle's copy would share its interface without a
    // reference of its own; the storage is opened by name instead, which shares
    // the open element with a reference. An existing storage is opened without
    // the stream's create bits, which would create it anew.
    std::u16string above;
    if (parent != nullptr) {
      above = parent->Name();
    } else {
      CPath name(m_Handle->Name().c_str());
      name.GetParentPath(above);
    }
    storage.Open(above.c_str(), m_Handle->Mode() & ~(FM_CREATE | FM_OPEN_OR_CREATE),
                 parent != nullptr ? m_Flags : FM_CHECKED);
  });
}

_FM_ERROR CFMStreamExcp::Attach(IStream* stream) {
  vek::fm::CTraceLine(kSource, __LINE__) << "CFMStreamExcp::Attach\t"
                                         << static_cast<int>(reinterpret_cast<uintptr_t>(stream));
  return FILE_NOT_IMPLEMENTED_ERR;
}

_FM_ERROR CFMStream::GetStorage(CFMStorage& storage) {
  return vek::fm::Wrap(m_ErrObj, "CFMStream::GetStorage", FILE_IO_ERR, [&] { CFMStreamExcp::GetStorage(storage); });
}
