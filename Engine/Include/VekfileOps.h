// Record-file functions on names: access test, removal, folder creation,
// read-only marking, the file-or-folder test and the path tests.
//
// Names take the forms of kVekOpenU8: '*' names memory files and caller memory,
// "zip:" names zip entries held in memory, anything else is a file path ('/' and
// '\' separate folders; there are no drive letters). The U8 forms take UTF-8, W
// UTF-16 and A the ANSI code page. None of them records its result in the
// thread's error state.
#pragma once

#include <cstdint>

#include "VekBase.h"

extern "C" {

// 0 when pFile exists and allows Acc (0 existence, 2 write, 4 read, 6 both), else
// FILE_NOTFOUND_ERR (also when it exists but the access is denied, and for any
// other Acc). Caller memory always exists; a memory file exists while it is open
// or closed; a zip name allows 0 and 4 and gives FILE_ACCESS_ERR for writing,
// without looking at the archive. A read-only file (no write bit) refuses 2 and 6
// also to root. A null name gives 0.
VEK_API VEKERR kVekAccessU8(const char* pFile, int Acc);
VEK_API VEKERR kVekAccessW(const char16_t* pFile, int Acc);
VEK_API VEKERR kVekAccessA(const char* pFile, int Acc);

// Removes a memory file (every handle on it becomes invalid), a zip entry held in
// memory, or files. For memory names with block not null, the block and the size
// of its data go to *block and *size instead of being freed; the caller then owns
// it and frees it with D_RmFree. A memory name that names nothing gives 0. A file
// path with '*' or '?' in its last part removes every matching file (never a
// folder) and gives the code of the first removal that failed, else 0; a plain
// path gives what kVekDeleteU8 gives. API_PARAMETER_ERR for a null name.
VEK_API VEKERR kVekRemoveU8(const char* pFile, unsigned char** block, uint64_t* size);
VEK_API VEKERR kVekRemoveW(const char16_t* pFile, unsigned char** block, uint64_t* size);
VEK_API VEKERR kVekRemoveA(const char* pFile, unsigned char** block, uint64_t* size);

// Removes the file (or link) pFile. 0 also when there is none; FILE_ACCESS_ERR
// when it cannot be removed (a folder, no permission).
VEK_API VEKERR kVekDeleteU8(const char* pFile);
VEK_API VEKERR kVekDeleteW(const char16_t* pFile);

// Creates the folder pFile; FILE_CREATE_ERR when that fails (it exists, its parent
// does not). A null name gives 0.
VEK_API VEKERR kVekMkdirU8(const char* pFile);

// Marks the file read-only (clears the write bits of its mode); FILE_NOTFOUND_ERR
// when that fails (no such file, not the owner) and for a null name.
VEK_API VEKERR kVekSetReadOnlyU8(const char* pFile);

// 0 when nothing of that name exists (also for null), 1 for a file, 2 for a folder.
VEK_API int kVekIsFileOrDirU8(const char* pFile);
VEK_API int kVekIsFileOrDirW(const char16_t* pFile);

// Not available in this library: API_NOT_AVAILABLE_ERR.
VEK_API VEKERR kVekSetPagesToSaveArray(int* pSavePages);

}  // extern "C"

// A path that is neither empty, nor starts with '/' or '\', nor is a memory or zip
// name.
VEK_API bool isRelativePath(const char* path);
VEK_API bool isRelativePath(const char16_t* path);
// A path that starts with '/' or '\'.
VEK_API bool isAbsolutePath(const char* path);
VEK_API bool isAbsolutePath(const char16_t* path);
