// What every storage kind shares: the file handle's state and the base forms of
// copying, moving, naming and the temporary file for foreign streams.
#include "FileManager/CFile.h"

#include <algorithm>
#include <memory>

#include "Engine/Include/FMFlags.h"
#include "Engine/Include/FMStream.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMUtil.h"
#include "platform/FileName.h"
#include "platform/Folders.h"
#include "platform/TempFile.h"

namespace {

constexpr const char* kSource = "..\\..\\FileManager\\CFile";
constexpr size_t kCopyChunk = 1024;
constexpr uint32_t kCopyOpenMode = FM_RDWR | FM_DIRECT | FM_SHARE_EXCLUSIVE;  // 0x80108

// One copy loop for handles and for public streams: read a chunk, write it, and
// when the write falls short, log it and step the source back over what was not
// written. A write that takes nothing ends the copy, so it can never spin.
template <class ReadFn, class WriteFn, class BackFn>
uint64_t CopyLoop(uint64_t count, ReadFn read, WriteFn write, BackFn back) {
  unsigned char buffer[kCopyChunk];
  uint64_t remaining = count;
  uint64_t total = 0;
  // The minimum keeps the request at 1024 or less, so the cast to 32 bits loses nothing. A count
  // of 2500 is read as 1024, 1024 and 452 bytes.
  uint32_t got = read(buffer, static_cast<uint32_t>(std::min<uint64_t>(remaining, kCopyChunk)));
  if (count == 0) return 0;
  while (remaining != 0 && got != 0) {
    const uint32_t put = write(buffer, got);
    if (put < got) {
      vek::fm::LogFailure(kSource, __LINE__, "CFMFile::CopyFromCurPos\t%i", FILE_WRITE_ERR);
      // If 1000 of 1024 bytes were written, the source goes back 24, and the next read starts at
      // the first byte not yet written.
      back(-static_cast<int64_t>(got - put));
      if (put == 0) break;
    }
    remaining -= put;
    total += put;
    if (remaining == 0) break;
    got = read(buffer, static_cast<uint32_t>(std::min<uint64_t>(remaining, kCopyChunk)));
  }
  // This is less than count when the source ended early or a write took nothing.
  return total;
}

}  // namespace

// ---- CFileHandle ----------------------------------------------------------------

CFileHandle::~CFileHandle() { delete ParentHandle(); }

void CFileHandle::AddChild(const CKey& key, CFMNode* child) {
  // Putting the same child back under its key must not cut it from its parent, hence the second
  // test. The cast requires that children of a handle are handles themselves.
  if (CFMNode* old = FindChild(key); old != nullptr && old != child) static_cast<CFileHandle*>(old)->ReleaseParent();
  CFMNode::AddChild(key, child);
}

// The key is this handle's own name, not the node's, so attaching a second node under an unchanged
// name replaces the first.
void CFileHandle::Attach(CFileHandle* node) { AddChild(CKey(m_name), node); }

void CFileHandle::HandOver(CFileHandle& target) {
  // Cleared before the assignment, so that the copied state carries the 0 into target as well.
  m_soleUser = 0;
  target = *this;
  // The assignment also copied the lock record; clearing it leaves this handle as the only one
  // that records the lock.
  target.m_lock = CLockRecord();
}

// The base class is deliberately not assigned: a copied parent pointer would make two handles
// delete the same parent.
CFileHandle& CFileHandle::operator=(const CFileHandle& other) {
  if (this == &other) return *this;
  m_name = other.m_name;
  m_owner = other.m_owner;
  m_mode = other.m_mode;
  m_kind = other.m_kind;
  m_soleUser = other.m_soleUser;
  m_lock = other.m_lock;
  m_temporary = other.m_temporary;
  m_startOffset = other.m_startOffset;
  return *this;
}

void CFileHandle::SetOpenState(const std::u16string& name, uint32_t mode, uint32_t kind, CFMError* owner) {
  m_name = name;
  m_mode = mode;
  m_kind = kind;
  m_owner = owner;
  const uint32_t share = mode & FM_SHARE_MASK;
  // The flag is only ever cleared here. No share bits, or FM_SHARE_EXCLUSIVE alone, leave it as it
  // was.
  if (share != 0 && share != FM_SHARE_EXCLUSIVE) m_soleUser = 0;
}

// ---- CFMFile base forms -------------------------------------------------------------

CFMFile::~CFMFile() = default;

uint64_t CFMFile::CopyFromCurPos(CFileHandle* dst, CFileHandle* src, uint64_t count) {
  return CopyLoop(
      count, [&](void* buffer, uint32_t n) { return Read(src, buffer, n); },
      [&](const void* buffer, uint32_t n) { return Write(dst, buffer, n); },
      [&](int64_t back) { Seek(src, back, 1); });
}

// Works through the streams' own calls and uses no back-end object, so the two streams need not be
// of the same storage kind.
uint64_t CFMFile::CopyFromCurPos(CFMStreamExcp& dst, CFMStreamExcp& src, uint64_t count) {
  return CopyLoop(
      count, [&](void* buffer, uint32_t n) { return src.Read(buffer, n); },
      [&](const void* buffer, uint32_t n) { return dst.Write(buffer, n); },
      [&](int64_t back) { src.Seek(back, 1); });
}

void CFMFile::Copy(const char16_t* dst, const char16_t* src) {
  // Both start as null so that the deletes in the handler are harmless when an Open raises before
  // setting its handle.
  CFileHandle* source = nullptr;
  CFileHandle* target = nullptr;
  try {
    Open(&source, src, kCopyOpenMode, nullptr);
    Open(&target, dst, kCopyOpenMode, nullptr);
    CopyStream(target, source);
    // Close leaves the handle object in place, so both still have to be deleted below.
    Close(target);
    Close(source);
  } catch (...) {
    delete target;
    delete source;
    throw;
  }
  delete target;
  delete source;
}

void CFMFile::CopyStream(CFileHandle* dst, CFileHandle* src) {
  // Emptied first, so that no tail of longer old content remains after a shorter source.
  SetSize(dst, 0);
  const uint64_t position = Tell(src);
  Seek(src, 0, 0);
  // The count is the largest signed 64-bit value, which in effect means no limit: the copy runs
  // until a read returns nothing.
  CopyFromCurPos(dst, src, 0x7FFFFFFFFFFFFFFFull);
  Seek(src, static_cast<int64_t>(position), 0);
  Seek(dst, static_cast<int64_t>(position), 0);
}

int CFMFile::GetName(CFileHandle* h, char16_t* buffer, int size) {
  const std::u16string& name = h->Name();
  // The cap keeps the cast to int from overflowing and leaves room for one more character within
  // the int range.
  const int length = static_cast<int>(std::min<size_t>(name.size(), INT32_MAX - 1));
  if (size == 0) return length;
  return CopyIntoBuffer(name.c_str(), buffer, size, length);
}

void CFMFile::Move(const char16_t* dst, const char16_t* src) {
  // A failed copy raises, so Remove is not reached and the source stays.
  Copy(dst, src);
  Remove(src, nullptr, false);
}

// The file already exists on return, so whoever takes the name also has to remove the file.
void CFMFile::MakeTempFileName(std::u16string& out) {
  std::string made;
  if (!vek::platform::make_temp_file(vek::platform::temp_folder(), "IST", made))
    vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
  out = vek::platform::utf16_from_os_name(made);
}
