// The UTF-8 forms of the throwing storage: texts converted to UTF-16 going in,
// names converted back coming out.
#include <vector>

#include "Engine/Include/FMStorage.h"
#include "Engine/Include/RmString.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMWrap.h"

using vek::fm::PutUtf8;
using vek::fm::WideArg;

namespace {

// Element names of every kind are far shorter than this (a folder entry holds at
// most 255 bytes, a compound-file element 31 characters), so the enumeration's
// own buffer never cuts a name.
constexpr int kElementName = 1024;

}  // namespace

// The common way out for names: the UTF-16 text is converted whole first and cut to the caller's
// buffer only afterwards, so size is a limit in bytes.
void vek::fm::PutUtf8(const char16_t* name, char* buffer, int size) {
  Utf8Str narrow(name);
  if (narrow.u8() == nullptr) throw FILE_SYNTAX_ERR;
  // A null buffer is refused only when the caller claims room in it; null with a size of 0 or less
  // goes on to the copy with a capacity of 0.
  if (buffer == nullptr && size > 0) Raise(FILE_TOOLARGE_ERR, "..\\..\\FileManager\\CFMStorage", __LINE__);
  // A negative size becomes 0 before the cast. Without that, -1 would turn into the largest size_t
  // and lift the limit on the copy.
  strcpy_r(buffer, size < 0 ? 0 : static_cast<size_t>(size), narrow.u8());
}

// The converted text stays in a local that outlives the inner call using its pointer. The
// argument's type, char16_t, selects the UTF-16 overload, so this does not call itself.
void CFMStorageExcp::Open(const char* path, uint32_t mode, uint32_t flags) {
  Utf8toUtf16 wide = WideArg(path);
  Open(wide.u16(), mode, flags);
}

void CFMStorageExcp::CreateStream(const char* name, uint32_t mode, CFMStreamExcp& stream, uint32_t flags) {
  Utf8toUtf16 wide = WideArg(name);
  CreateStream(wide.u16(), mode, stream, flags);
}

void CFMStorageExcp::OpenStream(const char* name, uint32_t mode, CFMStreamExcp& stream, uint32_t flags) {
  Utf8toUtf16 wide = WideArg(name);
  OpenStream(wide.u16(), mode, stream, flags);
}

void CFMStorageExcp::CreateStorage(const char* name, uint32_t mode, CFMStorageExcp& storage, uint32_t flags) {
  Utf8toUtf16 wide = WideArg(name);
  CreateStorage(wide.u16(), mode, storage, flags);
}

void CFMStorageExcp::OpenStorage(const char* name, uint32_t mode, CFMStorageExcp& storage, uint32_t flags) {
  Utf8toUtf16 wide = WideArg(name);
  OpenStorage(wide.u16(), mode, storage, flags);
}

// Both conversions come before the move, so one that raises leaves both storages as they were.
// CopyElementTo and RenameElement keep the same order.
void CFMStorageExcp::MoveElementTo(const char* name, const CFMStorageExcp& destination, const char* newName) {
  Utf8toUtf16 from = WideArg(name);
  Utf8toUtf16 to = WideArg(newName);
  MoveElementTo(from.u16(), destination, to.u16());
}

void CFMStorageExcp::CopyElementTo(const char* name, const CFMStorageExcp& destination, const char* newName) {
  Utf8toUtf16 from = WideArg(name);
  Utf8toUtf16 to = WideArg(newName);
  CopyElementTo(from.u16(), destination, to.u16());
}

void CFMStorageExcp::RemoveElement(const char* name, bool force) {
  Utf8toUtf16 wide = WideArg(name);
  RemoveElement(wide.u16(), force);
}

void CFMStorageExcp::RenameElement(const char* oldName, const char* newName) {
  Utf8toUtf16 from = WideArg(oldName);
  Utf8toUtf16 to = WideArg(newName);
  RenameElement(from.u16(), to.u16());
}

bool CFMStorageExcp::IsExistingElement(const char* name) {
  Utf8toUtf16 wide = WideArg(name);
  return IsExistingElement(wide.u16());
}

void CFMStorageExcp::GetStorageName(char* buffer, int size) {
  // The whole name, not one cut to a fixed buffer: the cut is made in UTF-8 bytes.
  std::u16string text;
  // NameText is used only to learn the length. With a null name it gives the text for the storage
  // itself; GetRelativeStorageName passes the element's name instead.
  NameText(nullptr, text);
  // One unit more than the text, for the terminator: a name of 10 units gets a buffer of 11, and
  // 11 is the size passed on.
  std::u16string whole(text.size() + 1, u'\0');
  GetStorageName(whole.data(), static_cast<int>(whole.size()));
  PutUtf8(whole.c_str(), buffer, size);
}

void CFMStorageExcp::GetRelativeStorageName(const char* name, char* buffer, int size) {
  Utf8toUtf16 wide = WideArg(name);
  std::u16string text;
  NameText(wide.u16(), text);
  std::u16string whole(text.size() + 1, u'\0');
  GetRelativeStorageName(wide.u16(), whole.data(), static_cast<int>(whole.size()));
  PutUtf8(whole.c_str(), buffer, size);
}

void CFMStorageExcp::EnumFirstElement(const char* pattern, char* name, int size, uint16_t& type, bool& found) {
  Utf8toUtf16 wide = WideArg(pattern);
  // The buffer starts zeroed, so when the enumeration writes no name, the text converted below is
  // empty rather than undefined. The conversion runs whether or not found is set.
  std::vector<char16_t> element(kElementName, u'\0');
  EnumFirstElement(wide.u16(), element.data(), kElementName, type, found);
  PutUtf8(element.data(), name, size);
}

void CFMStorageExcp::EnumNextElement(char* name, int size, uint16_t& type, bool& found) {
  std::vector<char16_t> element(kElementName, u'\0');
  EnumNextElement(element.data(), kElementName, type, found);
  PutUtf8(element.data(), name, size);
}
