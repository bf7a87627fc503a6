// The file manager's public storage objects: an open folder of the file system or
// an open storage inside a compound file, named by a file-manager path (a folder
// path ends in '/' or '\'; a compound storage path ends in '|'). Through a storage
// a caller opens and creates the streams and storages it holds, enumerates,
// moves, copies, renames and removes its elements. Element names are relative to
// the storage. Narrow texts are UTF-8.
//
// CFMStorageExcp raises every failure as a CFMError (the UTF-8 forms raise the
// bare _FM_ERROR FILE_SYNTAX_ERR for a null or unconvertible text); CFMStorage
// returns the code instead and keeps the first failure as its last error. Memory
// files have no storages. One object must not be used by two threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "FMError.h"
#include "FMFlags.h"

class CFileHandle;
class CFMFileBuffered;
class CCheckStorage;
class CFMRegister;
class CFMStreamExcp;
class CFMStream;
struct IPropertySetStorage;

class VEK_API CFMStorageExcp {
 public:
  // A closed storage with an empty last error.
  CFMStorageExcp();
  // Opens path; a failure is raised.
  CFMStorageExcp(const char16_t* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  // Opens path; every failure is swallowed and leaves the storage closed.
  CFMStorageExcp(const char* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  // A second, independent object on other's storage (closed when other is);
  // failures are raised.
  CFMStorageExcp(const CFMStorageExcp& other);
  // Closes this object and opens it again on other's storage; other's last error
  // is copied.
  CFMStorageExcp& operator=(const CFMStorageExcp& other);
  // Closes the storage when open; failures are swallowed.
  virtual ~CFMStorageExcp();

  // Opens path with an open mode of FM_* flags. flags: FM_CHECKED validates every
  // call against the open mode and the other handles of the process.
  void Open(const char16_t* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  void Open(const char* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  // Nothing for a closed storage; the storage is closed afterwards even when the
  // close fails.
  void Close();
  bool IsOpen() const noexcept { return m_Handle != nullptr; }
  // The last error's code; nothing is cleared.
  _FM_ERROR GetLastError() const noexcept { return m_ErrObj.get_m_Id(); }

  // Opens the stream name of this storage into stream (closing what it held).
  // CreateStream adds FM_CREATE to mode.
  void CreateStream(const char16_t* name, uint32_t mode, CFMStreamExcp& stream, uint32_t flags = FM_CHECKED);
  void CreateStream(const char* name, uint32_t mode, CFMStreamExcp& stream, uint32_t flags = FM_CHECKED);
  void OpenStream(const char16_t* name, uint32_t mode, CFMStreamExcp& stream, uint32_t flags = FM_CHECKED);
  void OpenStream(const char* name, uint32_t mode, CFMStreamExcp& stream, uint32_t flags = FM_CHECKED);
  // The same for a storage element; CreateStorage adds FM_CREATE.
  void CreateStorage(const char16_t* name, uint32_t mode, CFMStorageExcp& storage, uint32_t flags = FM_CHECKED);
  void CreateStorage(const char* name, uint32_t mode, CFMStorageExcp& storage, uint32_t flags = FM_CHECKED);
  void OpenStorage(const char16_t* name, uint32_t mode, CFMStorageExcp& storage, uint32_t flags = FM_CHECKED);
  void OpenStorage(const char* name, uint32_t mode, CFMStorageExcp& storage, uint32_t flags = FM_CHECKED);

  // Copies every element of source into this storage.
  void CopyTo(const CFMStorageExcp& source);
  void Commit();
  // Does nothing (a handle is required).
  void Revert();
  // Moves the element name into destination under newName. An element that a
  // handle of the process has open: FILE_ACCESS_ERR.
  void MoveElementTo(const char16_t* name, const CFMStorageExcp& destination, const char16_t* newName);
  void MoveElementTo(const char* name, const CFMStorageExcp& destination, const char* newName);
  // Copies the stream element name into destination under newName (a storage
  // element cannot be copied this way: its open as a stream fails).
  void CopyElementTo(const char16_t* name, const CFMStorageExcp& destination, const char16_t* newName);
  void CopyElementTo(const char* name, const CFMStorageExcp& destination, const char* newName);
  // force: clear read-only attributes first. An open element: FILE_ACCESS_ERR.
  void RemoveElement(const char16_t* name, bool force);
  void RemoveElement(const char* name, bool force);
  void RenameElement(const char16_t* oldName, const char16_t* newName);
  void RenameElement(const char* oldName, const char* newName);

  // The storage's full name (a folder's ends in '/', a compound storage's in '|').
  // A null buffer or a size of 0: FILE_TOOLARGE_ERR; a longer name is cut to
  // size - 1 units and logged, not raised.
  void GetStorageName(char16_t* buffer, int size);
  void GetStorageName(char* buffer, int size);
  // The full name of the child storage name, with the same rules.
  void GetRelativeStorageName(const char16_t* name, char16_t* buffer, int size);
  void GetRelativeStorageName(const char* name, char* buffer, int size);
  // Opens parent as the storage that holds this one.
  void GetParentStorage(CFMStorageExcp& parent);
  // 33 folder, 34 storage of a compound file.
  void GetStorageType(uint16_t& type);

  // Element enumeration: type is 17 file or 33 folder in a folder, 18 stream or
  // 34 storage in a compound file; found is false after the last element. Names
  // longer than the buffer are cut and logged.
  void EnumFirstElement(const char16_t* pattern, char16_t* name, int size, uint16_t& type, bool& found);
  void EnumFirstElement(const char* pattern, char* name, int size, uint16_t& type, bool& found);
  void EnumNextElement(char16_t* name, int size, uint16_t& type, bool& found);
  void EnumNextElement(char* name, int size, uint16_t& type, bool& found);
  // Whether an element matches name (wildcards match as in a pattern).
  bool IsExistingElement(const char16_t* name);
  bool IsExistingElement(const char* name);

  // The property-set interface of a compound storage, the caller owning the
  // reference; null for folders, a closed storage, or when the storage has none.
  // Raises nothing.
  IPropertySetStorage* GetIPropertySetStorage() noexcept;

 protected:
  // One trace line: text, then the handle's name when a handle is held.
  void WriteLog(const char* text);

  CFMError m_ErrObj;

 private:
  friend class CFMStreamExcp;

  // Binds the object to the back-end of kind and makes its validator and registrar
  // for flags; an open storage is closed first.
  void Initialize(uint32_t kind, uint32_t flags);
  // Deletes the binding only.
  void Finish();
  CFileHandle* get_m_Handle() const noexcept { return m_Handle; }
  void set_m_Handle(CFileHandle* h) noexcept { m_Handle = h; }
  CFileHandle* get_m_ParentHandle() const noexcept { return m_ParentHandle; }
  void set_m_ParentHandle(CFileHandle* h) noexcept { m_ParentHandle = h; }
  CFMError* get_m_ErrObj() noexcept { return &m_ErrObj; }

  CCheckStorage& Validator();
  CFMFileBuffered& Binding();
  // Opens the copy of other's storage into this (closed) object.
  void OpenCopyOf(const CFMStorageExcp& other);
  // create: FM_CREATE is added to mode.
  void OpenChildStream(const char16_t* name, uint32_t mode, bool create, CFMStreamExcp& stream, uint32_t flags);
  void OpenChildStorage(const char16_t* name, uint32_t mode, bool create, CFMStorageExcp& storage,
                        uint32_t flags);
  // The full text GetStorageName (relative null) or GetRelativeStorageName gives.
  void NameText(const char16_t* relative, std::u16string& out);
  // Copies text into buffer, cut to size - 1 units and logged under what.
  static void PutName(const std::u16string& text, char16_t* buffer, int size, const char* what);

  CFileHandle* m_Handle = nullptr;
  CFileHandle* m_ParentHandle = nullptr;
  CFMFileBuffered* m_Binding = nullptr;
  CCheckStorage* m_Check = nullptr;
  CFMRegister* m_Register = nullptr;
  uint32_t m_Flags = FM_CHECKED;
};

// The plain form: every operation returns 0 or the failure's code, and the first
// failure since the last GetLastError is kept as the last error (the enumeration,
// existence and property-set operations return their code without keeping it). A
// failure that is not a CFMError is kept and returned as the operation's default
// code.
class VEK_API CFMStorage : public CFMStorageExcp {
 public:
  CFMStorage() = default;
  // Opens path; a failure is raised.
  CFMStorage(const char16_t* path, uint32_t mode, uint32_t flags = FM_CHECKED)
      : CFMStorageExcp(path, mode, flags) {}
  // Opens path; a failure leaves the storage closed, nothing is raised or kept.
  CFMStorage(const char* path, uint32_t mode, uint32_t flags = FM_CHECKED) : CFMStorageExcp(path, mode, flags) {}
  CFMStorage(const CFMStorage& other) : CFMStorageExcp(other) {}
  CFMStorage& operator=(const CFMStorage& other) {
    CFMStorageExcp::operator=(other);
    return *this;
  }
  ~CFMStorage() override = default;

  using CFMStorageExcp::IsOpen;
  _FM_ERROR IsOpen(bool& open) noexcept;
  // The last error's code; code and message are cleared.
  _FM_ERROR GetLastError() noexcept { return m_ErrObj.GetLastErrorId(); }

  _FM_ERROR Open(const char16_t* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  _FM_ERROR Open(const char* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  _FM_ERROR Close();
  _FM_ERROR CreateStream(const char16_t* name, uint32_t mode, CFMStream& stream, uint32_t flags = FM_CHECKED);
  _FM_ERROR CreateStream(const char* name, uint32_t mode, CFMStream& stream, uint32_t flags = FM_CHECKED);
  _FM_ERROR OpenStream(const char16_t* name, uint32_t mode, CFMStream& stream, uint32_t flags = FM_CHECKED);
  _FM_ERROR OpenStream(const char* name, uint32_t mode, CFMStream& stream, uint32_t flags = FM_CHECKED);
  _FM_ERROR CreateStorage(const char16_t* name, uint32_t mode, CFMStorage& storage, uint32_t flags = FM_CHECKED);
  _FM_ERROR CreateStorage(const char* name, uint32_t mode, CFMStorage& storage, uint32_t flags = FM_CHECKED);
  _FM_ERROR OpenStorage(const char16_t* name, uint32_t mode, CFMStorage& storage, uint32_t flags = FM_CHECKED);
  _FM_ERROR OpenStorage(const char* name, uint32_t mode, CFMStorage& storage, uint32_t flags = FM_CHECKED);
  _FM_ERROR CopyTo(const CFMStorage& source);
  // Commits through the back-end, as the throwing form does.
  _FM_ERROR Commit();
  _FM_ERROR Revert();
  _FM_ERROR MoveElementTo(const char16_t* name, const CFMStorage& destination, const char16_t* newName);
  _FM_ERROR MoveElementTo(const char* name, const CFMStorage& destination, const char* newName);
  // Removes without forcing.
  _FM_ERROR RemoveElement(const char16_t* name);
  _FM_ERROR RemoveElement(const char* name);
  _FM_ERROR RenameElement(const char16_t* oldName, const char16_t* newName);
  _FM_ERROR RenameElement(const char* oldName, const char* newName);
  _FM_ERROR GetStorageName(char16_t* buffer, int size);
  _FM_ERROR GetStorageName(char* buffer, int size);
  _FM_ERROR GetRelativeStorageName(const char16_t* name, char16_t* buffer, int size);
  _FM_ERROR GetRelativeStorageName(const char* name, char* buffer, int size);
  _FM_ERROR GetParentStorage(const CFMStorage& parent);
  _FM_ERROR GetStorageType(uint16_t& type);
  _FM_ERROR EnumFirstElement(const char16_t* pattern, char16_t* name, int size, uint16_t& type, bool& found);
  _FM_ERROR EnumFirstElement(const char* pattern, char* name, int size, uint16_t& type, bool& found);
  _FM_ERROR EnumNextElement(char16_t* name, int size, uint16_t& type, bool& found);
  _FM_ERROR EnumNextElement(char* name, int size, uint16_t& type, bool& found);
  _FM_ERROR IsExistingElement(const char16_t* name, bool& exists);
  _FM_ERROR IsExistingElement(const char* name, bool& exists);
  _FM_ERROR GetIPropertySetStorage(IPropertySetStorage*& out);
};
