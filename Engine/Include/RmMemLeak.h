// The kit's allocation family: runtime-heap blocks that are zero-filled, with an
// aligned variant and a uniform "MEM!" report on exhaustion; beside it the memory
// diagnostics: heap summary, address-space report, checkpoints and dumper clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "VekBase.h"

// A page registered with the memory-layout report; opaque to the library.
struct VEKPAGESTRUCT;
// A debug-heap block header. The runtime heap here keeps none, so no function of
// the library ever produces or reads one.
struct _CrtMemBlockHeader;

// The page callback of the memory-layout report: called with each registered page
// value before a report line; the results are added up and printed first.
typedef int (*RM_PAGE_CALLBACK)(VEKPAGESTRUCT* page);

// The largest alignment of the aligned blocks is 2^kRmMaxPad2nLog2: the byte in
// front of the caller's pointer holds the offset (1 to the alignment) as a signed
// 8-bit value, and 2^7 would not fit it.
inline constexpr unsigned kRmMaxPad2nLog2 = 6;

// RmHeapdump's status after a complete walk of the heap.
inline constexpr int kRmHeapEnd = -5;

extern "C" {

// ---- Allocation ------------------------------------------------------------
// Every block comes from the runtime heap (malloc), so free() releases it too.
// Failures write the "MEM!" memory-layout line (when that report is enabled) and
// record nothing in the thread's error state.

// Zero-filled block of size bytes (a size of 0 still gives a valid block); null on
// failure.
VEK_API void* D_RmAlloc(size_t size);
VEK_API void* D_RmAlloc_C(size_t size);
// Frees a non-null block; returns 1.
VEK_API int D_RmFree(void* p);
VEK_API int D_RmFree_C(void* p);
// Resizes p (null: a new zeroed block). Bytes beyond the old usable size are
// zeroed. A size of 0 keeps a valid minimal block: p is never freed here. On
// failure returns null and leaves p untouched.
VEK_API void* D_RmReAlloc(void* p, size_t size);
VEK_API void* D_RmReAlloc_C(void* p, size_t size);
// Zero-filled copies of s with its terminator; null for null or on failure.
VEK_API char* D_rm_strdup(const char* s);
VEK_API char16_t* D_rm_wcsdup(const char16_t* s);

// Block of size zero bytes aligned to 2^log2Align, release with D_RmFreePad2n.
// Null when log2Align exceeds kRmMaxPad2nLog2 (nothing is reported), or, after the
// "MEM!" report, when the padded size overflows or the heap is exhausted.
VEK_API void* D_RmAllocPad2n(unsigned log2Align, size_t size);
// Frees a block of D_RmAllocPad2n or D_RmResizePad2n; null is accepted. Returns 1.
VEK_API int D_RmFreePad2n(void* p);
// Resizes the aligned block p, made with the same log2Align and holding oldSize
// bytes, to newSize bytes, keeping min(oldSize, newSize) bytes of content; bytes
// from oldSize to newSize read as zero. Null p allocates as D_RmAllocPad2n. Null
// on failure (p stays valid) or for an alignment beyond kRmMaxPad2nLog2.
VEK_API void* D_RmResizePad2n(size_t oldSize, void* p, unsigned log2Align, size_t newSize);

// Returns p unchanged and allocates nothing / frees nothing and returns 1: the
// stack-allocation pair, kept for callers that pair them.
VEK_API void* D_RmAllocA(void* p, size_t size);
VEK_API int D_RmFreeA(void* p);

// ---- Diagnostics -----------------------------------------------------------

// Heap consistency check: 0 when the heap is sound. glibc offers no check of a
// running heap, so the answer is always 0; text is not used.
VEK_API size_t RmMemCheckHeap(const char* text);
// Heap and address-space summary; every output may be null. Returns the bytes in
// use on the heap (also the heap's mmapped blocks). usedBlocks: glibc keeps no
// count of blocks in use, so it receives 0. privateCommitted: anonymous private
// mappings with some access. freeBytes: free bytes held by the heap. otherBytes:
// the rest of the application address space, free gaps included. status:
// kRmHeapEnd after a complete walk.
VEK_API size_t RmHeapdump(int* status, size_t* usedBlocks, size_t* privateCommitted, size_t* freeBytes,
                          size_t* otherBytes);
// Switches the memory-layout report on (on != 0) or off and sets its page
// callback (null allowed). Returns on.
VEK_API int RmLogMemoryLayoutEnable(int on, RM_PAGE_CALLBACK callback);
// While enabled: keeps the page list (tag given: page is registered; no tag:
// page is removed, and a page never registered ends the call) and writes one line
// about the address space, tagged tag ("Del " for null), to standard output.
// Does nothing while disabled, and nothing when called again from inside a
// report on the same thread (from the page callback or an allocation failure).
VEK_API void RmLogMemoryLayout(const char* tag, VEKPAGESTRUCT* page);
// While enabled, registers page in the page list; writes no line.
VEK_API void RmLogMemoryLayoutHPAGE(VEKPAGESTRUCT* page);

// Debug-heap queries. The runtime heap here keeps no per-block records, so they
// report nothing: the size queries return 0 and the dumps write nothing.
VEK_API size_t RmMemCheckPtr(const void* p, size_t size);
VEK_API size_t max_mem_usage(void);
VEK_API size_t RmMemDumpMemOwners(void);
VEK_API void really_try(void);

}  // extern "C"

// Array delete of a block made with new[].
VEK_API void delete_mfc_data(unsigned char* p);

// ---- Dumper clients --------------------------------------------------------

// Receiver of dump output.
class VEK_API ARmDumperClient {
 public:
  // Takes one piece of text (no line end is implied).
  virtual void DumpClient(const char* text) = 0;
  virtual void DumpCrtMemoryBlockHeader(_CrtMemBlockHeader* header) = 0;
  virtual ~ARmDumperClient();
  // Shows up to the client's maximum length of data bytes through DumpClient.
  virtual void DumpDataClient(const void* data, size_t length) = 0;
};

// A client that drops text and shows data bytes as three texts: " <", the bytes
// as characters (non-printable ones as blanks) closed by ">", and the bytes in
// hexadecimal. It owns an optional filter string.
class VEK_API CRmDefaultDumperClient : public ARmDumperClient {
 public:
  constexpr CRmDefaultDumperClient() noexcept {}
  ~CRmDefaultDumperClient() override;
  CRmDefaultDumperClient(const CRmDefaultDumperClient&) = delete;
  CRmDefaultDumperClient& operator=(const CRmDefaultDumperClient&) = delete;

  void DumpClient(const char* text) override;
  void DumpCrtMemoryBlockHeader(_CrtMemBlockHeader* header) override;
  // Passes " <", then min(max, 99) characters of data closed by ">", then
  // min(max, 33) bytes as " %.2X" (three blanks past the data) to DumpClient; with
  // a maximum of 0 the character text goes out a second time instead of the hex.
  void DumpDataClient(const void* data, size_t length) override;

  // Replaces the owned copy of the filter (null clears it).
  void SetFilterString(const char* filter);
  // The filter, or "" when none is set.
  const char* GetFilterString() const noexcept;
  void SetMaxDumpDataLength(size_t length) noexcept { m_maxDumpDataLength = length; }
  size_t GetMaxDumpDataLength() const noexcept { return m_maxDumpDataLength; }

 private:
  size_t m_maxDumpDataLength = 16;
  char* m_filter = nullptr;
};

// A default client whose text goes unchanged to a file opened for appending.
class VEK_API CRmToFileDumperClient : public CRmDefaultDumperClient {
 public:
  // Opens fileName (UTF-8) for appending; a null name or a file that cannot be
  // opened leaves the client without a file, and its output is dropped.
  explicit CRmToFileDumperClient(const char* fileName = nullptr);
  ~CRmToFileDumperClient() override;
  CRmToFileDumperClient(const CRmToFileDumperClient&) = delete;
  CRmToFileDumperClient& operator=(const CRmToFileDumperClient&) = delete;

  // Writes text to the file while it is open.
  void DumpClient(const char* text) override;
  // Closes the file; later output is dropped.
  void Close();

 private:
  FILE* m_file = nullptr;
};

// The library's default client. Its filter is released at unload.
extern VEK_API CRmDefaultDumperClient& RmDefaultDumperClient;

// ---- Checkpoints -----------------------------------------------------------

// A heap checkpoint: a number from one process-wide counter (the first is 0),
// shared by copies through a reference-counted record.
class VEK_API CRmCheckPoint {
 public:
  // Holds no checkpoint yet.
  CRmCheckPoint() noexcept = default;
  // Copies share the source's record.
  CRmCheckPoint(const CRmCheckPoint& other) noexcept;
  CRmCheckPoint& operator=(const CRmCheckPoint& other) noexcept;
  virtual ~CRmCheckPoint();

  // Takes the next checkpoint number for this object (copies made before keep
  // theirs). Returns null: there is no debug-heap block to point at.
  _CrtMemBlockHeader* SetCheckPointNow();
  // The checkpoint number, or UINT64_MAX when none was set (or its record could
  // not be allocated).
  uint64_t GetNumber() const noexcept;

  // Debug-heap queries: the heap here keeps no per-block records, so they return 0
  // and dump nothing.
  size_t SizeBeforeThis() const;
  size_t SizeAfterThis() const;
  size_t SizeBeetween(const CRmCheckPoint& later) const;
  void DumpBeforeThis(ARmDumperClient* client = nullptr) const;
  void DumpAfterThis(ARmDumperClient* client = nullptr) const;
  void DumpBeetween(const CRmCheckPoint& later, ARmDumperClient* client = nullptr) const;

 private:
  struct Record;
  void Clear() noexcept;

  Record* m_pRecord = nullptr;
  uint64_t m_Word = 0;
};

// Debug-heap queries between two checkpoints; they report nothing (see above).
VEK_API size_t RmMemSizeOfAllObjectsBeetween(const CRmCheckPoint& from, const CRmCheckPoint& to);
VEK_API void RmMemDumpAllObjectsBeetween(const CRmCheckPoint& from, const CRmCheckPoint& to,
                                         ARmDumperClient* client = nullptr);
