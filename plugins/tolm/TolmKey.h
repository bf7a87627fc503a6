// The plug-in's key: one random 256-bit key per user, kept in a file only that
// user can read, and its messages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolm {

inline constexpr size_t kKeySize = 32;

// Reads the user's key file into key, creating it (0600, in a 0700 folder) when
// it is missing. False when the file or its folder could be read or changed by
// another user, is not a regular file of exactly kKeySize bytes, or cannot be
// made; nothing of the key is left in key then.
bool load_user_key(uint8_t (&key)[kKeySize]);

// Overwrites n bytes at p in a way the compiler keeps.
void wipe(void* p, size_t n) noexcept;

// Sends a message to the error function set by Tolm_SetLogErrorFunction.
void report_error(const char* message) noexcept;

}  // namespace tolm
