// The named stream: a plain stream bound to its path at construction that opens
// and closes on demand, keeping binding, validator and registrar in between.
#include <string>

#include "Engine/Include/FMStream.h"
#include "FileManager/CCheck.h"
#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMStreamTrace.h"
#include "FileManager/FMUtil.h"
#include "FileManager/FMWrap.h"

using vek::fm::CTraceLine;
using vek::fm::NameOf;
using vek::fm::Wrap;

namespace {
constexpr const char* kSource = "..\\..\\FileManager\\CFMStream";
}

CFMNamedStream::CFMNamedStream(const char16_t* path, uint32_t mode, uint32_t flags) { Bind(path, mode, flags); }

CFMNamedStream::CFMNamedStream(const char* path, uint32_t mode, uint32_t flags) {
  if (path == nullptr) return;
  Utf8toUtf16 wide = vek::fm::WideArg(path);
  Bind(wide.u16(), mode, flags);
}

CFMNamedStream::CFMNamedStream(const CFMNamedStream& other)
    : CFMStream(other), m_Path(other.m_Path != nullptr ? new CPath(other.m_Path->Text().c_str()) : nullptr),
      m_Mode(other.m_Mode) {}

CFMNamedStream& CFMNamedStream::operator=(const CFMNamedStream& other) {
  if (this == &other) return *this;
  CFMStream::operator=(other);
  delete m_Path;
  m_Path = other.m_Path != nullptr ? new CPath(other.m_Path->Text().c_str()) : nullptr;
  m_Mode = other.m_Mode;
  return *this;
}

CFMNamedStream::~CFMNamedStream() {
  try {
    if (m_Handle != nullptr) Close();
  } catch (...) {
  }
  try {
    CFMStreamExcp::Finish();
  } catch (...) {
  }
  delete m_Path;
}

void CFMNamedStream::Bind(const char16_t* path, uint32_t mode, uint32_t flags) {
  delete m_Path;
  m_Path = nullptr;
  m_Path = new CPath(path);
  if (m_Path->Root() == u"?" && m_Path->Number() != 0) {
    CloneNumbered(m_Path->Number());
    return;
  }
  Initialize(m_Path->Kind(), flags);
  m_Mode = mode;
}

_FM_ERROR CFMNamedStream::Open(uint32_t mode, uint32_t flags) {
  std::u16string names;
  if (vek::log_module(VEKMOD_FILES) != nullptr) FMFlagsToString(names, m_Mode);
  CTraceLine(kSource, __LINE__) << "CFMNamedStream::Open \t<<" << (m_Path != nullptr ? m_Path->Text().c_str() : u"")
                                << ">>, mode: " << names.c_str();
  return Wrap(m_ErrObj, "CFMStream::Open", FILE_OPEN_ERR, [&] {
    if (m_Path == nullptr) throw FILE_OPEN_ERR;
    CFMLockGuard guard(vek::fm::StartedManager(kSource, __LINE__).OpenCloseLock());
    if (m_Handle != nullptr) Close();
    if (mode != 0) m_Mode = mode;
    if (m_Path->Root() == u"?") {
      // Opened again as at construction: the stream of that number, cloned.
      CloneNumbered(m_Path->Number());
      return;
    }
    if (flags != 0) UseFlags(flags);
    // The handle carries the full path, as every other open's does, so that the
    // share rules see this open beside the others of the same file.
    CPath parsed(m_Path->Text().c_str());
    std::u16string full;
    parsed.GetFullPath(full);
    Validator().CheckOpen(parsed, m_Mode, &m_ErrObj);
    Binding().Open(&m_Handle, full.c_str(), m_Mode, &m_ErrObj);
    m_Register->Register(m_Handle);
  });
}

_FM_ERROR CFMNamedStream::Close() {
  CTraceLine(kSource, __LINE__) << "CFMNamedStream::Close\t<<" << NameOf{m_Handle} << ">>";
  CFMManager* manager = CFMManager::Instance();
  CFMLockGuard guard(manager != nullptr ? manager->OpenCloseLock() : nullptr);
  if (m_Handle == nullptr) return 0;
  bool unregistered = false;
  try {
    Validator().CheckHandle(m_Handle, &m_ErrObj);
    Binding().Close(m_Handle);
    unregistered = true;
    m_Register->Unregister(m_Handle);
    if (m_Handle->Temporary()) {
      CPath name(m_Handle->Name().c_str());
      CFMFileBuffered(name).Backend()->Remove(m_Handle->Name().c_str(), &m_ErrObj, false);
    }
    delete m_Handle;
    m_Handle = nullptr;
    return 0;
  } catch (const CFMError& e) {
    vek::fm::ForgetClosedHandle(m_Register, m_Handle, unregistered);
    delete m_Handle;
    m_Handle = nullptr;
    try {
      m_ErrObj.SetError(e);
    } catch (...) {
    }
    return e.get_m_Id();
  } catch (...) {
    vek::fm::ForgetClosedHandle(m_Register, m_Handle, unregistered);
    delete m_Handle;
    m_Handle = nullptr;
    if (ILogModule* log = vek::log_module(VEKMOD_FILES)) log->StopThreadTimer();
    try {
      m_ErrObj.SetError("CFMStream::Close", FILE_IO_ERR);
    } catch (...) {
    }
    return FILE_IO_ERR;
  }
}

_FM_ERROR CFMNamedStream::GetStreamName(char16_t* buffer, int size) {
  try {
    if (size <= 0) return 0;
    const std::u16string& text = m_Path != nullptr ? m_Path->Text() : std::u16string();
    CopyIntoBuffer(text.c_str(), buffer, size, static_cast<int>(text.size()));
    return 0;
  } catch (...) {
    return FILE_IO_ERR;
  }
}
