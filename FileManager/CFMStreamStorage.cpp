// The stream operations that reach storages and foreign storage streams: the
// storage that holds a stream, and the attach of a caller's stream.
#include <cstdint>
#include <string>

#include "Engine/Include/FMStorage.h"
#include "Engine/Include/FMStream.h"
#include "FileManager/CCheck.h"
#include "FileManager/CCompoundFile.h"
#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/CSingleProcessFileRegister.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMStreamTrace.h"
#include "FileManager/FMWrap.h"

namespace {
constexpr const char* kSource = "..\\..\\FileManager\\CFMStream";
constexpr uint64_t kWholeStream = 0x7FFFFFFFFFFFFFFFull;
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
  // Nothing to attach: the stream is left as it was.
  if (stream == nullptr) return FILE_INVALIDPOINTER_ERR;
  std::u16string temp;
  // A temporary copy that was made but is not the stream's yet goes again.
  auto dropTemp = [&] {
    if (temp.empty() || (m_Handle != nullptr && m_Handle->Temporary())) return;
    try {
      CFMFileBuffered(kKindPlain).Backend()->Remove(temp.c_str(), nullptr, false);
    } catch (...) {
    }
  };
  try {
    Initialize(kKindCompound, FM_INTERNAL);
    auto* handle = new CCmpFileHandle(CFMManager::NewHandleId());
    // The caller's reference is taken over: closing the handle releases it once.
    handle->m_stream = stream;
    handle->SetOpenState(std::u16string(), FM_RDWR, kHandleStream | kKindCompound, &m_ErrObj);
    m_Handle = handle;
    m_Register->Register(m_Handle);
    if (Binding().Seek(m_Handle, 0, 0) == 0) return 0;
    // A stream that does not go back to its start is read once into a temporary
    // file, which the stream then reads and removes when it closes.
    CFMFile::MakeTempFileName(temp);
    CFMStream copy(temp.c_str(), FM_CREATE | FM_READ | FM_WRITE, FM_INTERNAL);
    if (!copy.IsOpen()) vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
    CFMFile::CopyFromCurPos(copy, *this, kWholeStream);
    copy.CFMStreamExcp::Close();
    Open(temp.c_str(), FM_READ, FM_CHECKED);
    m_Handle->SetTemporary(true);
    return 0;
  } catch (const CFMError& e) {
    dropTemp();
    delete m_Handle;
    m_Handle = nullptr;
    return e.get_m_Id();
  } catch (...) {
    dropTemp();
    delete m_Handle;
    m_Handle = nullptr;
    return FILE_IO_ERR;
  }
}

_FM_ERROR CFMStream::GetStorage(CFMStorage& storage) {
  return vek::fm::Wrap(m_ErrObj, "CFMStream::GetStorage", FILE_IO_ERR, [&] { CFMStreamExcp::GetStorage(storage); });
}
