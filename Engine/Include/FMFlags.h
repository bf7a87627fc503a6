// The open-mode flags of file-manager streams and storages, and the flags word
// every open takes beside them.
#pragma once

#include <cstdint>

// Open mode.
inline constexpr uint32_t FM_CREATE = 0x1;             // create; an existing stream is emptied
inline constexpr uint32_t FM_READ = 0x2;               // read access
inline constexpr uint32_t FM_WRITE = 0x4;              // write access
inline constexpr uint32_t FM_RDWR = 0x8;               // read and write access
inline constexpr uint32_t FM_APPEND = 0x10;            // every write goes to the end
inline constexpr uint32_t FM_OPEN_OR_CREATE = 0x20;    // open when present, else create (folders too)
inline constexpr uint32_t FM_DIRECT = 0x100;           // passed to the back-ends with the mode
inline constexpr uint32_t FM_SHARE_DENY_NONE = 0x10000;
inline constexpr uint32_t FM_SHARE_DENY_READ = 0x20000;
inline constexpr uint32_t FM_SHARE_DENY_WRITE = 0x40000;
inline constexpr uint32_t FM_SHARE_EXCLUSIVE = 0x80000;
inline constexpr uint32_t FM_SHARE_MASK = 0xF0000;
inline constexpr uint32_t FM_BUFFERED = 0x100000;      // streams: transfers through a 4096-byte window

// Flags word.
inline constexpr uint32_t FM_INTERNAL = 0x1000000;     // internal streams of the library
inline constexpr uint32_t FM_CHECKED = 0x2000000;      // validate calls and register handles (default)
