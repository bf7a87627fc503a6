// The plain storage: each operation runs its throwing form and turns what it
// raises into a returned code, keeping the first failure as the last error.
#include "Engine/Include/FMStorage.h"
#include "Engine/Include/FMStream.h"
#include "FileManager/FMWrap.h"

using vek::fm::Wrap;
using vek::fm::WrapNotKept;

// Calls the base directly instead of through Wrap, so m_ErrObj is left alone and the result is
// always 0; the answer is in open. Because of noexcept, an exception from the base query would end
// the program rather than become a code.
_FM_ERROR CFMStorage::IsOpen(bool& open) noexcept {
  open = CFMStorageExcp::IsOpen();
  return 0;
}

// The base name is spelled out inside the lambda on purpose: a bare Open would find this class's
// own overload and call itself without end. The same holds for every wrapped call below.
_FM_ERROR CFMStorage::Open(const char16_t* path, uint32_t mode, uint32_t flags) {
  return Wrap(m_ErrObj, "CFMStorage::Open", FILE_OPEN_ERR, [&] { CFMStorageExcp::Open(path, mode, flags); });
}

// The base overload for char text converts the path to UTF-16 inside the lambda, so a path that
// cannot be converted also comes back as a code and not as an exception.
_FM_ERROR CFMStorage::Open(const char* path, uint32_t mode, uint32_t flags) {
  return Wrap(m_ErrObj, "CFMStorage::Open", FILE_OPEN_ERR, [&] { CFMStorageExcp::Open(path, mode, flags); });
}

// Passes FILE_OPEN_ERR, the same code as Open, where the other non-opening operations below pass
// FILE_IO_ERR.
_FM_ERROR CFMStorage::Close() {
  return Wrap(m_ErrObj, "CFMStorage::Close", FILE_OPEN_ERR, [&] { CFMStorageExcp::Close(); });
}

// The stream is handed to the base as a CFMStreamExcp reference and filled in place. The error
// object given to Wrap is the storage's own, so look for a failed creation on the storage, not on
// the stream.
_FM_ERROR CFMStorage::CreateStream(const char16_t* name, uint32_t mode, CFMStream& stream, uint32_t flags) {
  return Wrap(m_ErrObj, "CFMStorage::CreateStream", FILE_CREATE_ERR,
              [&] { CFMStorageExcp::CreateStream(name, mode, stream, flags); });
}

_FM_ERROR CFMStorage::CreateStream(const char* name, uint32_t mode, CFMStream& stream, uint32_t flags) {
  return Wrap(m_ErrObj, "CFMStorage::CreateStream", FILE_CREATE_ERR,
              [&] { CFMStorageExcp::CreateStream(name, mode, stream, flags); });
}

// Differs from CreateStream in the base call and in the code passed, FILE_OPEN_ERR instead of
// FILE_CREATE_ERR, which lets a caller tell the two steps apart.
_FM_ERROR CFMStorage::OpenStream(const char16_t* name, uint32_t mode, CFMStream& stream, uint32_t flags) {
  return Wrap(m_ErrObj, "CFMStorage::OpenStream", FILE_OPEN_ERR,
              [&] { CFMStorageExcp::OpenStream(name, mode, stream, flags); });
}

_FM_ERROR CFMStorage::OpenStream(const char* name, uint32_t mode, CFMStream& stream, uint32_t flags) {
  return Wrap(m_ErrObj, "CFMStorage::OpenStream", FILE_OPEN_ERR,
              [&] { CFMStorageExcp::OpenStream(name, mode, stream, flags); });
}

// The new storage is returned through the storage argument, while the error object in use stays
// that of the storage the call is made on.
_FM_ERROR CFMStorage::CreateStorage(const char16_t* name, uint32_t mode, CFMStorage& storage, uint32_t flags) {
  return Wrap(m_ErrObj, "CFMStorage::CreateStorage", FILE_CREATE_ERR,
              [&] { CFMStorageExcp::CreateStorage(name, mode, storage, flags); });
}

_FM_ERROR CFMStorage::CreateStorage(const char* name, uint32_t mode, CFMStorage& storage, uint32_t flags) {
  return Wrap(m_ErrObj, "CFMStorage::CreateStorage", FILE_CREATE_ERR,
              [&] { CFMStorageExcp::CreateStorage(name, mode, storage, flags); });
}

_FM_ERROR CFMStorage::OpenStorage(const char16_t* name, uint32_t mode, CFMStorage& storage, uint32_t flags) {
  return Wrap(m_ErrObj, "CFMStorage::OpenStorage", FILE_OPEN_ERR,
              [&] { CFMStorageExcp::OpenStorage(name, mode, storage, flags); });
}

_FM_ERROR CFMStorage::OpenStorage(const char* name, uint32_t mode, CFMStorage& storage, uint32_t flags) {
  return Wrap(m_ErrObj, "CFMStorage::OpenStorage", FILE_OPEN_ERR,
              [&] { CFMStorageExcp::OpenStorage(name, mode, storage, flags); });
}

_FM_ERROR CFMStorage::CopyTo(const CFMStorage& source) {
  return Wrap(m_ErrObj, "CFMStorage::CreateSCopyTotorage", FILE_IO_ERR, [&] { CFMStorageExcp::CopyTo(source); });
}

// Commit and Revert take no arguments, so the returned code is all that a caller learns about the
// outcome.
_FM_ERROR CFMStorage::Commit() {
  return Wrap(m_ErrObj, "CFMStorage::Commit", FILE_IO_ERR, [&] { CFMStorageExcp::Commit(); });
}

_FM_ERROR CFMStorage::Revert() {
  return Wrap(m_ErrObj, "CFMStorage::Revert", FILE_IO_ERR, [&] { CFMStorageExcp::Revert(); });
}

// Errors are kept on the source storage, the one this is called on; destination is const and its
// error object is not passed to Wrap.
_FM_ERROR CFMStorage::MoveElementTo(const char16_t* name, const CFMStorage& destination, const char16_t* newName) {
  return Wrap(m_ErrObj, "CFMStorage::MoveElementTo", FILE_IO_ERR,
              [&] { CFMStorageExcp::MoveElementTo(name, destination, newName); });
}

// Both names are converted before the base starts the move, so a bad newName fails while the
// element is still in its place.
_FM_ERROR CFMStorage::MoveElementTo(const char* name, const CFMStorage& destination, const char* newName) {
  return Wrap(m_ErrObj, "CFMStorage::MoveElementTo", FILE_IO_ERR,
              [&] { CFMStorageExcp::MoveElementTo(name, destination, newName); });
}

// The base call has a force argument that this form does not offer: it is fixed to false here and
// in the char overload. A caller that needs force has to use the throwing form.
_FM_ERROR CFMStorage::RemoveElement(const char16_t* name) {
  return Wrap(m_ErrObj, "CFMStorage::RemoveElement", FILE_IO_ERR,
              [&] { CFMStorageExcp::RemoveElement(name, false); });
}

_FM_ERROR CFMStorage::RemoveElement(const char* name) {
  return Wrap(m_ErrObj, "CFMStorage::RemoveElement", FILE_IO_ERR,
              [&] { CFMStorageExcp::RemoveElement(name, false); });
}

_FM_ERROR CFMStorage::RenameElement(const char16_t* oldName, const char16_t* newName) {
  return Wrap(m_ErrObj, "CFMStorage::RenameElement", FILE_IO_ERR,
              [&] { CFMStorageExcp::RenameElement(oldName, newName); });
}

_FM_ERROR CFMStorage::RenameElement(const char* oldName, const char* newName) {
  return Wrap(m_ErrObj, "CFMStorage::RenameElement", FILE_IO_ERR,
              [&] { CFMStorageExcp::RenameElement(oldName, newName); });
}

// Here size is counted in char16_t units, while in the char overload it is counted in UTF-8 bytes.
// The same number can therefore hold a name in one form and not in the other.
_FM_ERROR CFMStorage::GetStorageName(char16_t* buffer, int size) {
  return Wrap(m_ErrObj, "CFMStorage::GetStorageName", FILE_IO_ERR,
              [&] { CFMStorageExcp::GetStorageName(buffer, size); });
}

_FM_ERROR CFMStorage::GetStorageName(char* buffer, int size) {
  return Wrap(m_ErrObj, "CFMStorage::GetStorageName", FILE_IO_ERR,
              [&] { CFMStorageExcp::GetStorageName(buffer, size); });
}

// The name argument is an input that the result is built from; only buffer is written.
_FM_ERROR CFMStorage::GetRelativeStorageName(const char16_t* name, char16_t* buffer, int size) {
  return Wrap(m_ErrObj, "CFMStorage::GetRelativeStorageName", FILE_IO_ERR,
              [&] { CFMStorageExcp::GetRelativeStorageName(name, buffer, size); });
}

_FM_ERROR CFMStorage::GetRelativeStorageName(const char* name, char* buffer, int size) {
  return Wrap(m_ErrObj, "CFMStorage::GetRelativeStorageName", FILE_IO_ERR,
              [&] { CFMStorageExcp::GetRelativeStorageName(name, buffer, size); });
}

// The base form takes a non-const reference, so const is cast away from parent. Pass an object
// that was not itself defined const, since writing to a const object is undefined behaviour.
_FM_ERROR CFMStorage::GetParentStorage(const CFMStorage& parent) {
  return Wrap(m_ErrObj, "CFMStorage::GetParentStorage", FILE_IO_ERR,
              [&] { CFMStorageExcp::GetParentStorage(const_cast<CFMStorage&>(parent)); });
}

_FM_ERROR CFMStorage::GetStorageType(uint16_t& type) {
  return Wrap(m_ErrObj, "CFMStorage::GetStorageType", FILE_IO_ERR, [&] { CFMStorageExcp::GetStorageType(type); });
}

// The enumeration calls and the existence queries go through WrapNotKept instead of Wrap. Keep new
// queries of this sort on the same helper, so that they treat m_ErrObj alike.
_FM_ERROR CFMStorage::EnumFirstElement(const char16_t* pattern, char16_t* name, int size, uint16_t& type,
                                       bool& found) {
  return WrapNotKept(m_ErrObj, "CFMStorage::EnumFirstElement", FILE_IO_ERR,
                     [&] { CFMStorageExcp::EnumFirstElement(pattern, name, size, type, found); });
}

// The base converts the pattern to UTF-16, enumerates into a buffer of its own and then writes the
// name back as UTF-8, so size counts bytes here.
_FM_ERROR CFMStorage::EnumFirstElement(const char* pattern, char* name, int size, uint16_t& type, bool& found) {
  return WrapNotKept(m_ErrObj, "CFMStorage::EnumFirstElement", FILE_IO_ERR,
                     [&] { CFMStorageExcp::EnumFirstElement(pattern, name, size, type, found); });
}

// Takes no pattern: it carries on from the state left by EnumFirstElement, which therefore has to
// be called first. Test the returned code before reading found.
_FM_ERROR CFMStorage::EnumNextElement(char16_t* name, int size, uint16_t& type, bool& found) {
  return WrapNotKept(m_ErrObj, "CFMStorage::EnumNextElement", FILE_IO_ERR,
                     [&] { CFMStorageExcp::EnumNextElement(name, size, type, found); });
}

_FM_ERROR CFMStorage::EnumNextElement(char* name, int size, uint16_t& type, bool& found) {
  return WrapNotKept(m_ErrObj, "CFMStorage::EnumNextElement", FILE_IO_ERR,
                     [&] { CFMStorageExcp::EnumNextElement(name, size, type, found); });
}

// The answer is assigned only after the base call has returned. If that call raises, exists keeps
// the value the caller put there, so check the code first and read exists only when it is 0.
_FM_ERROR CFMStorage::IsExistingElement(const char16_t* name, bool& exists) {
  return WrapNotKept(m_ErrObj, "CFMStorage::IsExistingElement", FILE_IO_ERR,
                     [&] { exists = CFMStorageExcp::IsExistingElement(name); });
}

_FM_ERROR CFMStorage::IsExistingElement(const char* name, bool& exists) {
  return WrapNotKept(m_ErrObj, "CFMStorage::IsExistingElement", FILE_IO_ERR,
                     [&] { exists = CFMStorageExcp::IsExistingElement(name); });
}

// Returns 0 whatever pointer the base hands back, so a caller has to test out for null itself.
// There is no Wrap here: an exception from the base leaves this method as an exception.
_FM_ERROR CFMStorage::GetIPropertySetStorage(IPropertySetStorage*& out) {
  out = CFMStorageExcp::GetIPropertySetStorage();
  return 0;
}
