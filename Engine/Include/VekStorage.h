// The library's structured-storage interfaces: streams, storages and element
// enumerators inside compound files, with their mode flags and result codes.
// In-process only; the engine behind them lives in platform/compound/.
#pragma once

#include <cstdint>

#include "VekCom.h"

// Access, sharing and creation modes (combine one of each group).
#define STGM_READ 0x00000000u
#define STGM_WRITE 0x00000001u
#define STGM_READWRITE 0x00000002u
#define STGM_SHARE_DENY_NONE 0x00000040u
#define STGM_SHARE_DENY_READ 0x00000030u
#define STGM_SHARE_DENY_WRITE 0x00000020u
#define STGM_SHARE_EXCLUSIVE 0x00000010u
#define STGM_PRIORITY 0x00040000u
#define STGM_CREATE 0x00001000u
#define STGM_CONVERT 0x00020000u
#define STGM_FAILIFTHERE 0x00000000u
#define STGM_DIRECT 0x00000000u
#define STGM_TRANSACTED 0x00010000u
#define STGM_NOSCRATCH 0x00100000u
#define STGM_NOSNAPSHOT 0x00200000u
#define STGM_SIMPLE 0x08000000u
#define STGM_DIRECT_SWMR 0x00400000u
#define STGM_DELETEONRELEASE 0x04000000u

// Commit flags.
#define STGC_DEFAULT 0u
#define STGC_OVERWRITE 1u
#define STGC_ONLYIFCURRENT 2u
#define STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE 4u
#define STGC_CONSOLIDATE 8u

// Element types reported by Stat and enumeration.
#define STGTY_STORAGE 1u
#define STGTY_STREAM 2u
#define STGTY_LOCKBYTES 3u
#define STGTY_PROPERTY 4u

// Seek origins.
#define STREAM_SEEK_SET 0u
#define STREAM_SEEK_CUR 1u
#define STREAM_SEEK_END 2u

// Stat flags.
#define STATFLAG_DEFAULT 0u
#define STATFLAG_NONAME 1u

// MoveElementTo flags.
#define STGMOVE_MOVE 0u
#define STGMOVE_COPY 1u

#define E_PENDING ((HRESULT)0x8000000A)
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001)
#define STG_E_FILENOTFOUND ((HRESULT)0x80030002)
#define STG_E_PATHNOTFOUND ((HRESULT)0x80030003)
#define STG_E_TOOMANYOPENFILES ((HRESULT)0x80030004)
#define STG_E_ACCESSDENIED ((HRESULT)0x80030005)
#define STG_E_INVALIDHANDLE ((HRESULT)0x80030006)
#define STG_E_INSUFFICIENTMEMORY ((HRESULT)0x80030008)
#define STG_E_INVALIDPOINTER ((HRESULT)0x80030009)
#define STG_E_NOMOREFILES ((HRESULT)0x80030012)
#define STG_E_DISKISWRITEPROTECTED ((HRESULT)0x80030013)
#define STG_E_SEEKERROR ((HRESULT)0x80030019)
#define STG_E_WRITEFAULT ((HRESULT)0x8003001D)
#define STG_E_READFAULT ((HRESULT)0x8003001E)
#define STG_E_SHAREVIOLATION ((HRESULT)0x80030020)
#define STG_E_LOCKVIOLATION ((HRESULT)0x80030021)
#define STG_E_FILEALREADYEXISTS ((HRESULT)0x80030050)
#define STG_E_INVALIDPARAMETER ((HRESULT)0x80030057)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070)
#define STG_E_INVALIDHEADER ((HRESULT)0x800300FB)
#define STG_E_INVALIDNAME ((HRESULT)0x800300FC)
#define STG_E_UNKNOWN ((HRESULT)0x800300FD)
#define STG_E_UNIMPLEMENTEDFUNCTION ((HRESULT)0x800300FE)
#define STG_E_INVALIDFLAG ((HRESULT)0x800300FF)
#define STG_E_INUSE ((HRESULT)0x80030100)
#define STG_E_NOTCURRENT ((HRESULT)0x80030101)
#define STG_E_REVERTED ((HRESULT)0x80030102)
#define STG_E_CANTSAVE ((HRESULT)0x80030103)
#define STG_E_OLDFORMAT ((HRESULT)0x80030104)
#define STG_E_OLDDLL ((HRESULT)0x80030105)
#define STG_E_SHAREREQUIRED ((HRESULT)0x80030106)
#define STG_E_NOTFILEBASEDSTORAGE ((HRESULT)0x80030107)
#define STG_E_DOCFILECORRUPT ((HRESULT)0x80030109)
#define STG_E_DOCFILETOOLARGE ((HRESULT)0x80030111)
#define STG_S_CONVERTED ((HRESULT)0x00030200)

// {0000000B-0000-0000-C000-000000000046}
inline constexpr IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000000C-0000-0000-C000-000000000046}
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000000D-0000-0000-C000-000000000046}
inline constexpr IID IID_IEnumSTATSTG = {0x0000000D, 0x0000, 0x0000,
                                         {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000013A-0000-0000-C000-000000000046}
inline constexpr IID IID_IPropertySetStorage = {0x0000013A, 0x0000, 0x0000,
                                                {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Property sets are not provided; the type exists so that queries for it can be
// written (they answer E_NOINTERFACE).
struct IPropertySetStorage;

// Statistics of one element. Times are in 100 ns units since 1601-01-01 UTC, as
// the file stores them (0 when unset). pwcsName, when set, is freed by the caller
// with vek::platform::task_mem_free.
struct STATSTG {
  char16_t* pwcsName;
  uint32_t type;
  uint64_t cbSize;
  uint64_t mtime;
  uint64_t ctime;
  uint64_t atime;
  uint32_t grfMode;
  uint32_t grfLocksSupported;
  CLSID clsid;
  uint32_t grfStateBits;
  uint32_t reserved;
};

// A byte stream: an element of a storage, or any stream a caller implements.
struct IStream : IUnknown {
  // Reads up to cb bytes at the position and advances it; fewer at the end.
  virtual HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) = 0;
  // Writes cb bytes at the position (growing the stream) and advances it.
  virtual HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) = 0;
  // Moves the position; origin is a STREAM_SEEK_* value. A position before the
  // start is refused; one past the end is allowed.
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
  // Changes the size; the position stays. Bytes added read as zeros.
  virtual HRESULT SetSize(uint64_t newSize) = 0;
  // Copies up to cb bytes from this position to dest's position; both advance.
  virtual HRESULT CopyTo(IStream* dest, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) = 0;
  virtual HRESULT Commit(uint32_t flags) = 0;
  // Region locks (lockType 1 write, 2 exclusive, 4 only once); the engine's
  // streams answer STG_E_INVALIDFUNCTION, as the platform's compound files do.
  virtual HRESULT LockRegion(uint64_t offset, uint64_t cb, uint32_t lockType) = 0;
  virtual HRESULT UnlockRegion(uint64_t offset, uint64_t cb, uint32_t lockType) = 0;
  virtual HRESULT Stat(STATSTG* statstg, uint32_t statFlag) = 0;
  // A second stream on the same element with its own position, starting at this
  // one's; writes through either are seen by both.
  virtual HRESULT Clone(IStream** stream) = 0;

 protected:
  ~IStream() = default;
};

// Delivers the elements of a storage, one STATSTG at a time.
struct IEnumSTATSTG : IUnknown {
  // Fills up to celt entries; S_OK when celt were delivered, S_FALSE when fewer.
  // fetched may be null only when celt is 1.
  virtual HRESULT Next(uint32_t celt, STATSTG* rgelt, uint32_t* fetched) = 0;

 protected:
  ~IEnumSTATSTG() = default;
};

// A storage: a folder of streams and storages inside a compound file.
struct IStorage : IUnknown {
  virtual HRESULT CreateStream(const char16_t* name, uint32_t mode, IStream** stream) = 0;
  virtual HRESULT OpenStream(const char16_t* name, uint32_t mode, IStream** stream) = 0;
  virtual HRESULT CreateStorage(const char16_t* name, uint32_t mode, IStorage** storage) = 0;
  virtual HRESULT OpenStorage(const char16_t* name, uint32_t mode, IStorage** storage) = 0;
  // Copies every element of this storage into dest: streams of the same name are
  // replaced, storages of the same name merged.
  virtual HRESULT CopyTo(IStorage* dest) = 0;
  // Moves (STGMOVE_MOVE) or copies (STGMOVE_COPY) one element into dest as newName.
  virtual HRESULT MoveElementTo(const char16_t* name, IStorage* dest, const char16_t* newName,
                                uint32_t flags) = 0;
  virtual HRESULT Commit(uint32_t flags) = 0;
  virtual HRESULT EnumElements(IEnumSTATSTG** enumerator) = 0;
  virtual HRESULT DestroyElement(const char16_t* name) = 0;
  virtual HRESULT RenameElement(const char16_t* oldName, const char16_t* newName) = 0;

 protected:
  ~IStorage() = default;
};
