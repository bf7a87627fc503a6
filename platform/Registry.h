// The registry: keys with named, typed values, in two hives (the current user's
// and the machine's), reached through key handles.
//
// Windows keeps the registry in the system; here each hive is one UTF-8 text file
// of "[key\path]" sections with "name"="value" lines ("@" names the default
// value). A handle sees the key as it was when it was opened plus its own
// changes; its changes reach the hive when it is closed, written atomically: the
// hive is locked (flock on a lock file, so other processes wait), read fresh, the
// changes applied, written to a temporary file, synced and renamed over the hive.
// Two writers of different values therefore never lose each other's. Key and
// value names compare case-insensitively (ASCII) and keep their case; values keep
// their order and type. Hive files are 0600 in 0700 folders; a hive that another
// user could have written is read as empty. Handles are checked against the table
// of open handles, so a stale or made-up handle is refused, never followed.
#pragma once

#include <cstdint>

#include "Engine/Include/VekReg.h"

namespace vek::platform {

// Results: the Windows error numbers callers test for.
inline constexpr long kRegOk = 0;
inline constexpr long kRegNotFound = 2;
inline constexpr long kRegAccessDenied = 5;
inline constexpr long kRegInvalidHandle = 6;
inline constexpr long kRegWriteFault = 29;
inline constexpr long kRegInvalidParameter = 87;
inline constexpr long kRegMoreData = 234;
inline constexpr long kRegNoMoreItems = 259;

// Value types.
inline constexpr uint32_t kRegSz = 1;

// Key names: components separated by '\', none empty or longer than 255 bytes,
// no control bytes. A null or empty subkey names the parent key itself.

// Opens subkey below parent (a root or an open key), creating it and every
// missing key above it first.
long reg_create_key(HKEY parent, const char* subkey, HKEY* key);
// Opens an existing subkey; kRegNotFound when it is missing.
long reg_open_key(HKEY parent, const char* subkey, HKEY* key);
// Deletes subkey below parent with its values; kRegNotFound when it is missing,
// kRegAccessDenied when it has subkeys (they are left alone).
long reg_delete_key(HKEY parent, const char* subkey);
// Sets a value of an open key (null or "" names the default value); seen by this
// handle at once, written to the hive when the handle is closed.
long reg_set_value(HKEY key, const char* name, uint32_t type, const void* data, uint32_t size);
// Value number index of the key as this handle sees it. *nameLength: the name
// buffer's size in bytes on entry, the name's length (without NUL) on return.
// data may be null to ask for *dataSize only. kRegMoreData when a buffer is too
// short, with the sizes needed (the name's with its NUL) in *nameLength and
// *dataSize; kRegNoMoreItems past the last value.
long reg_enum_value(HKEY key, uint32_t index, char* name, uint32_t* nameLength, uint32_t* type, void* data,
                    uint32_t* dataSize);
// Writes the handle's changes to its hive and frees the handle (also when the
// write fails, whose result is returned then).
long reg_close_key(HKEY key);

}  // namespace vek::platform
