// Compound files: create, open and recognise files in the public compound file
// binary format, reached through the storage interfaces of VekStorage.h.
//
// Linux has no structured-storage service, so this engine is the library's own.
// It works in direct mode only: changes go to the file as they are made and
// Commit (or the release of the last object on the file) writes the allocation
// tables, the directory and the header. Sharing between opens, in this process
// and in others, is enforced with open-file-description locks.
#pragma once

#include <cstdint>

#include "VekStorage.h"

namespace vek::platform {

// Creates a compound file (version 3, 512-byte sectors) and returns its root
// storage. mode needs STGM_SHARE_EXCLUSIVE; STGM_CREATE replaces an existing
// file, without it an existing file gives STG_E_FILEALREADYEXISTS. The share
// check runs before anything is truncated: a file open elsewhere is left as it
// was and STG_E_SHAREVIOLATION is returned.
HRESULT stg_create_docfile(const char16_t* path, uint32_t mode, IStorage** root);

// Opens the root storage of an existing compound file (versions 3 and 4).
// mode: STGM_READWRITE or STGM_WRITE with STGM_SHARE_EXCLUSIVE, or STGM_READ
// with STGM_SHARE_EXCLUSIVE or STGM_SHARE_DENY_WRITE (several such readers may
// coexist). A conflicting open gives STG_E_SHAREVIOLATION; a file that is not a
// compound file STG_E_FILEALREADYEXISTS; a damaged one STG_E_INVALIDHEADER or
// STG_E_DOCFILECORRUPT.
HRESULT stg_open_storage(const char16_t* path, uint32_t mode, IStorage** root);

// S_OK when the file begins with a compound-file header, S_FALSE when it does
// not, STG_E_FILENOTFOUND when it does not exist.
HRESULT stg_is_storage_file(const char16_t* path);

// Frees a name returned in STATSTG::pwcsName; null does nothing.
void task_mem_free(void* p) noexcept;

}  // namespace vek::platform
