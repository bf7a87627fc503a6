// The UTF-8 forms of the throwing stream: texts converted to UTF-16 going in, names
// converted back coming out.
#include <vector>

#include "Engine/Include/FMStream.h"
#include "Engine/Include/RmStrHolders.h"
#include "Engine/Include/RmString.h"
#include "FileManager/FMWrap.h"

using vek::fm::WideArg;

void CFMStreamExcp::Open(const char* path, uint32_t mode, uint32_t flags) {
  Utf8toUtf16 wide = WideArg(path);
  Open(wide.u16(), mode, flags);
}

uint32_t CFMStreamExcp::Copy(const char* path, uint32_t mode, bool append) {
  Utf8toUtf16 wide = WideArg(path);
  return Copy(wide.u16(), mode, append);
}

_FM_ERROR CFMStreamExcp::GetStreamName(char* buffer, int size) {
  // The wide form decides the name (a derived stream may give another); its buffer
  // grows until the name is seen whole, so no internal limit ever cuts it.
  std::vector<char16_t> wide(1024);
  for (;;) {
    wide.assign(wide.size(), 0);
    const _FM_ERROR code = GetStreamName(wide.data(), static_cast<int>(wide.size()));
    if (code != 0) return code;
    if (std::char_traits<char16_t>::length(wide.data()) + 1 < wide.size() || wide.size() >= (1u << 24)) break;
    wide.resize(wide.size() * 2);
  }
  Utf8Str narrow(wide.data());
  if (narrow.u8() == nullptr) return FILE_SYNTAX_ERR;
  if (buffer == nullptr && size > 0) return FILE_TOOLARGE_ERR;
  strcpy_r(buffer, size < 0 ? 0 : static_cast<size_t>(size), narrow.u8());
  return 0;
}
