// The record-file API: one handle type over named memory files, caller memory,
// zip entries held in memory, standard-I/O files and file-manager streams.
//
// Names: "*" + decimal address + "," + decimal length reads caller memory in
// place; "*" + any other text names a memory file of the process; "zip:" names an
// entry of a zip archive; anything else is a file path. Every failure is recorded
// in the calling thread's error state before it is returned, and calls are traced
// to log module 6 while it is on.
#pragma once

#include <cstdint>

#include "VekBase.h"

// 0: no handle; 1..199: an entry of the record-file table; any other value: a
// file-manager stream (only while the file manager is started).
typedef uint64_t VEKHANDLE;

// Open modes (dwMode): bit 1 create, bit 2 read, bit 4 write. File paths take 2
// (read, "rb"), 4 (write an existing file, "rb+"), 5 (create or empty, then write,
// "wb"), 6 (read and write an existing file, "rb+") and 7 (create or empty, read
// and write, "wb+").

extern "C" {

// Opens szFilename (UTF-8) in dwMode and stores the handle in *phLog (0 on
// failure). A memory name with mode 2 finds an existing memory file of that name,
// else reads caller memory, whose whole range must be mapped and readable; other
// modes need the create bit to make a new memory file. A memory file opened
// while open gets a second, read-only handle at position 0. File paths take only
// the five modes (else FILE_SYNTAX_ERR). Null name or phLog:
// API_PARAMETER_ERR. At most 199 entries (open handles and closed memory files)
// exist at once; beyond that FILE_OPEN_ERR.
VEK_API VEKERR kVekOpenU8(const char* szFilename, int dwMode, VEKHANDLE* phLog);
// The same with a UTF-16 name.
VEK_API VEKERR kVekOpenW(const char16_t* szFilename, int dwMode, VEKHANDLE* phLog);
// The same with a name in the ANSI code page.
VEK_API VEKERR kVekOpenA(const char* szFilename, int dwMode, VEKHANDLE* phLog);
// Another entry point of kVekOpenU8.
VEK_API VEKERR kVekOpenX(const char* szFilename, int dwMode, VEKHANDLE* phLog);

// A second handle on the file of hLog whose position 0 is hLog's current
// position. Memory: only mode 2 on a read-only handle (else
// FILE_NOT_IMPLEMENTED_ERR); the view shares the block. Standard I/O: the same
// open file is opened again in dwMode without creating or truncating it.
// *phLogNew is written only on success.
VEK_API VEKERR kVekOpenAtOffset(VEKHANDLE hLog, int dwMode, VEKHANDLE* phLogNew);

// True when name is "*" + decimal digits + "," + decimal digits and nothing else,
// the address fits 64 bits, the length 32 bits and is not 0, and the range does
// not wrap; stores both. Syntax only: whether the memory is there is checked by
// the open (which refuses address 0).
VEK_API bool is_mem_file_name_for_read(uint64_t* address, uint32_t* length, const char* name);

// Starts the file manager and sends file paths to it: from then on record files
// are file-manager streams, so paths inside compound files ("file|storage|stream")
// open as well. On failure the code is returned and paths stay on standard I/O.
VEK_API VEKERR InitFileManager(bool unused);
// Stops the file manager when it was started; file paths go to standard I/O again.
VEK_API void QuitFileManager();

// Reads up to size bytes; *read gets the count. Reading at the end gives 0 bytes
// and success. FILE_READ_ERR on a handle not opened for reading.
VEK_API VEKERR kVekRead(VEKHANDLE hLog, void* buffer, unsigned size, unsigned* read);
// Writes size bytes; *written gets the count. Memory files grow as needed;
// FILE_WRITE_ERR on a handle not opened for writing.
VEK_API VEKERR kVekWrite(VEKHANDLE hLog, const void* buffer, unsigned size, unsigned* written);
// origin 0 from the beginning, 1 from the current position, 2 from the end. Memory
// positions are clamped to 0..size; FILE_SEEK_ERR for another origin or a failed
// seek.
VEK_API VEKERR kVekSeek(VEKHANDLE hLog, int64_t offset, int origin);
// The position of the handle (relative to its view for kVekOpenAtOffset handles).
VEK_API VEKERR kVekTell(VEKHANDLE hLog, uint64_t* pos);
// The size of the handle's data (a view counts from its start).
VEK_API VEKERR kVekGetFileSize(VEKHANDLE hLog, uint64_t* pSize);
// Sets the size; all ones means the current position. A memory block grows for
// an owned writable memory file; caller memory and read-only handles cannot grow
// past their block (FILE_WRITE_ERR).
VEK_API VEKERR kVekSetFileSize(VEKHANDLE hLog, uint64_t size);
// Writes buffered data to the file; a full disk gives FILE_DISKFULL_ERR.
VEK_API VEKERR kVekCommit(VEKHANDLE hLog);
// Closes the handle; handle 0 is success. The entry is freed even when the final
// flush fails (then its code is returned). A named memory file stays, closed, until
// it is removed; caller memory is never freed.
VEK_API VEKERR kVekClose(VEKHANDLE hLog);
// kVekWrite of the string's bytes without its terminator.
VEK_API VEKERR kVekWriteString(VEKHANDLE hLog, const char* pStr);
// True when the position is the size, or when the position cannot be told.
VEK_API bool VekEOF(VEKHANDLE hLog);
// kVekRead and kVekWrite; control is not used.
VEK_API VEKERR kVekReadControlled(VEKHANDLE hLog, void* buffer, unsigned size, void* control, unsigned* read);
VEK_API VEKERR kVekWriteControlled(VEKHANDLE hLog, const void* buffer, unsigned size, void* control,
                                   unsigned* written);
// 0 for a memory handle, FILE_ERR for any other.
VEK_API VEKERR kVekIsMemFile(VEKHANDLE hLog);
// Memory handles: permanent 0 marks the entry temporary (its block goes at close
// unless the entry was created), any other value clears the mark. FILE_ERR for
// other handles.
VEK_API VEKERR kVekMakePermanent(VEKHANDLE hLog, int permanent);

}  // extern "C"

// The block of a memory handle and the length of its data counted from the block
// start (size plus view offset). FILE_ACCESS_ERR for a standard-I/O handle.
VEK_API VEKERR kVekGetMemFilePtr(VEKHANDLE hLog, unsigned char** ptMem, uint64_t* pdwLength);
// The same for the memory file of exactly that name, open or closed;
// FILE_ACCESS_ERR when there is none.
VEK_API VEKERR kVekGetMemFilePtr(const char* szFilename, unsigned char** ptMem, uint64_t* pdwLength);
