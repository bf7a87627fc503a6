// Internal: what the two sources of the compound-file kind share.
#pragma once

#include <cstdint>

#include "FileManager/CCompoundFile.h"

namespace vek::fm::cmp {

inline constexpr const char* kSource = "..\\..\\FileManager\\CCompoundFile";
inline constexpr uint32_t kCmpStream = kHandleStream | kKindCompound;    // 18
inline constexpr uint32_t kCmpStorage = kHandleStorage | kKindCompound;  // 34

// Raises the file-manager code of an engine result.
[[noreturn]] void RaiseResult(HRESULT hr, int line);
// The compound handle behind h, null for other kinds.
CCmpFileHandle* AsCmp(CFileHandle* h) noexcept;
// The handle as one holding a storage (else FILE_IO_ERR) or a stream (else
// FILE_INVALIDHANDLE_ERR).
CCmpFileHandle& Storage(CFileHandle* h, int line);
CCmpFileHandle& Stream(CFileHandle* h, int line);
// Closes h (and so its parents) by the back-end of its own kind.
void CloseByKind(CFileHandle* h);
// Closes and deletes a handle chain, failures swallowed; h becomes null.
void DropChain(CFileHandle*& h) noexcept;
// Ends the enumeration in progress on the handle, when there is one.
void EndEnumeration(CCmpFileHandle& h) noexcept;

}  // namespace vek::fm::cmp
