// Internal: the stand-in for a storage kind that is not part of the library yet.
// Every operation raises FILE_NOT_IMPLEMENTED_ERR (the access test returns it),
// so paths of that kind fail clearly instead of reaching half-built code.
#pragma once

#include "FileManager/CFile.h"

// Answers the back-end interface with a refusal, so that a kind can be listed and chosen like any
// other before it works. The overrides lead to Refuse, which raises with the source and message
// given at construction; a derived class therefore only supplies these two texts, as CCompoundFile
// does. Two queries return instead of raising: IsOpen says false and CheckStreamAccess hands back
// the error code. There is no state besides the two texts and no order of calls to keep.
class CFMFileNotBuilt : public CFMFile {
 public:
  // source: the raising component's name in the log line; what: the kind's name in
  // the error message.
  CFMFileNotBuilt(const char* source, const char* message) : m_source(source), m_message(message) {}

  // Refuse is declared [[noreturn]], which is why the overrides with a result need no return
  // statement.
  uint64_t CopyFromCurPos(CFileHandle*, CFileHandle*, uint64_t) override { Refuse(); }
  void Copy(const char16_t*, const char16_t*) override { Refuse(); }
  void CopyStream(CFileHandle*, CFileHandle*) override { Refuse(); }
  void Move(const char16_t*, const char16_t*) override { Refuse(); }
  // Open raises here, so no handle of this kind comes into being and false is the true answer.
  bool IsOpen(CFileHandle*) override { return false; }
  // An existence question raises too: a caller that expects a plain yes or no must be ready for
  // the exception.
  bool IsExistingStream(CPath&) override { Refuse(); }
  _FM_ERROR CheckStreamAccess(CPath&, int) override { return FILE_NOT_IMPLEMENTED_ERR; }
  // Raises before the handle pointer is written, so the caller's variable keeps its old value.
  void Open(CFileHandle**, const char16_t*, uint32_t, CFMError*) override { Refuse(); }
  void Close(CFileHandle*) override { Refuse(); }
  uint32_t Read(CFileHandle*, void*, uint32_t) override { Refuse(); }
  uint32_t Write(CFileHandle*, const void*, uint32_t) override { Refuse(); }
  uint64_t Seek(CFileHandle*, int64_t, uint32_t) override { Refuse(); }
  uint64_t Tell(CFileHandle*) override { Refuse(); }
  void Clone(CFileHandle*, CFileHandle**) override { Refuse(); }
  uint64_t GetSize(CFileHandle*) override { Refuse(); }
  void Commit(CFileHandle*, CFileHandle*) override { Refuse(); }
  void Revert(CFileHandle*) override { Refuse(); }
  void Lock(CFileHandle*, uint32_t) override { Refuse(); }
  void Unlock(CFileHandle*) override { Refuse(); }
  void SetSize(CFileHandle*, uint64_t) override { Refuse(); }
  void Remove(const char16_t*, CFMError*, bool) override { Refuse(); }
  void CopyTo(CFileHandle*, CFileHandle*) override { Refuse(); }
  bool IsExistingStorage(CPath&) override { Refuse(); }
  void OpenStream(CFileHandle*, const char16_t*, uint32_t, CFileHandle**, CFMError*) override { Refuse(); }
  void OpenStorage(CFileHandle*, const char16_t*, uint32_t, CFileHandle**, CFMError*) override { Refuse(); }
  void MoveElementTo(CFileHandle*, const char16_t*, CFileHandle*, const char16_t*) override { Refuse(); }
  void CopyElementTo(CFileHandle*, const char16_t*, CFileHandle*, const char16_t*) override { Refuse(); }
  void RemoveElement(CFileHandle*, const char16_t*, bool) override { Refuse(); }
  void RenameElement(CFileHandle*, const char16_t*, const char16_t*) override { Refuse(); }
  void FirstElement(CFileHandle*, const char16_t*, char16_t*, int, uint16_t&, bool&) override { Refuse(); }
  void NextElement(CFileHandle*, char16_t*, int, uint16_t&, bool&) override { Refuse(); }
  bool IsExistingElement(CFileHandle*, const char16_t*) override { Refuse(); }
  void GetRootName(CPath&, std::u16string&) override { Refuse(); }
  void JoinStorageName(CFileHandle*, const char16_t*, std::u16string&) override { Refuse(); }
  void JoinStreamName(CFileHandle*, const char16_t*, std::u16string&) override { Refuse(); }
  void MakeStorageName(CFileHandle*, const char16_t*, std::u16string&) override { Refuse(); }
  void MakeStreamName(CFileHandle*, const char16_t*, std::u16string&) override { Refuse(); }
  void GetMemFilePtr(CFileHandle*, unsigned char*&, uint64_t&) override { Refuse(); }
  void OpenRoot(CPath&, CFileHandle**, uint32_t, CFMError*) override { Refuse(); }
  void OpenPath(CPath&, CPathPart*, CFileHandle**, uint32_t, CFMError*) override { Refuse(); }
  void CopyStorageTo(CFileHandle*, CFileHandle*) override { Refuse(); }

 private:
  // One body serves all the overrides, so the logged line number is the same for each; only
  // m_source and m_message tell the kinds apart.
  [[noreturn]] void Refuse() const;

  // Both pointers are kept as given, not copied, so the texts must outlive the object. String
  // literals, as CCompoundFile passes, do.
  const char* m_source;
  const char* m_message;
};
