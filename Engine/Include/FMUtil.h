// The file manager's static utilities: tests on a path, removal, copy and move
// of streams by path, splitting and joining paths, full and relative paths, and
// temporary names. Paths are file-manager paths (see FMStream.h); narrow texts
// are UTF-8.
//
// Every function returns 0 or a file-manager code and never throws. A path result
// that does not fit the caller's buffer is never cut: the function returns
// FILE_TOOLARGE_ERR and leaves an empty text (the UTF-8 forms leave the buffer as
// it was), since a shorter path would name another file. The UTF-8 forms give
// FILE_SYNTAX_ERR for a null or unconvertible name and write output only on
// success.
#pragma once

#include <cstdint>

#include "FMError.h"

class VEK_API CFMUtil {
 public:
  // Whether a stream or file of that path exists; a folder or storage path: false.
  static _FM_ERROR IsExistingStream(const char16_t* path, bool& exists);
  static _FM_ERROR IsExistingStream(const char* path, bool& exists);
  // Whether a folder or storage of that path exists; a stream path: false.
  static _FM_ERROR IsExistingStorage(const char16_t* path, bool& exists);
  static _FM_ERROR IsExistingStorage(const char* path, bool& exists);
  // Whether the path names a stream inside a compound file ("file|...|stream").
  static _FM_ERROR IsItCompoundStream(const char16_t* path, bool& result);
  static _FM_ERROR IsItCompoundStream(const char* path, bool& result);
  // Whether the path names a storage inside a compound file ("file|...|") and the
  // file on disk is a compound file.
  static _FM_ERROR IsItCompoundStorage(const char16_t* path, bool& result);
  static _FM_ERROR IsItCompoundStorage(const char* path, bool& result);
  // Whether the file on disk that the path names (for a compound path, the file
  // that holds it) is a compound file.
  static _FM_ERROR IsItSysCompoundFile(const char16_t* path, bool& result);
  static _FM_ERROR IsItSysCompoundFile(const char* path, bool& result);
  // Whether a stream or storage object of the process has the path open.
  static _FM_ERROR IsStreamInUse(const char16_t* path, bool& inUse);
  static _FM_ERROR IsStreamInUse(const char* path, bool& inUse);
  // 0 when the stream exists and allows access, an access test mode (0 existence,
  // 2 write, 4 read, 6 both); else the refusal (FILE_NOTFOUND_ERR,
  // FILE_ACCESS_ERR, ...). A folder or storage path: FILE_INVALIDPARAMETER_ERR.
  static _FM_ERROR CheckStreamAccess(const char16_t* path, int access);
  static _FM_ERROR CheckStreamAccess(const char* path, int access);

  // Removes a stream or file (force: also a read-only one). An open one:
  // FILE_ACCESS_ERR, and it stays; a folder or storage path:
  // FILE_INVALIDPARAMETER_ERR (RemoveStorage removes those).
  static _FM_ERROR RemoveStream(const char16_t* path, bool force);
  static _FM_ERROR RemoveStream(const char* path, bool force);
  // Removes a folder with everything in it, or a storage. An open folder or
  // element below it: FILE_ACCESS_ERR.
  static _FM_ERROR RemoveStorage(const char16_t* path, bool force);
  static _FM_ERROR RemoveStorage(const char* path, bool force);
  // Copies the stream source to target (appended when append is true and target
  // exists, else replacing it); mode is passed to the stream copy. A folder or
  // storage on either side, an open source or the same path: FILE_ACCESS_ERR.
  static _FM_ERROR CopyStream(const char16_t* target, const char16_t* source, uint32_t mode, bool append);
  static _FM_ERROR CopyStream(const char* target, const char* source, uint32_t mode, bool append);
  // Copies source to target, then removes source; a failed copy leaves source.
  static _FM_ERROR MoveStream(const char16_t* target, const char16_t* source);
  static _FM_ERROR MoveStream(const char* target, const char* source);

  // The parts of a path: drive (always empty here), folder, file name,
  // extension, storages, stream name, stream extension. A part whose pointer is
  // null or whose size is 0 is skipped.
  static _FM_ERROR SplitPath(const char16_t* path, char16_t* parts[7], int sizes[7]);
  static _FM_ERROR SplitPath(const char* path, char* parts[7], int sizes[7]);
  // The seven parts joined (none may be null).
  static _FM_ERROR MakePath(char16_t* dst, int size, const char16_t* const parts[7]);
  static _FM_ERROR MakePath(char* dst, int size, const char* const parts[7]);
  // Three parts: a plain path's folder, file name and extension; a compound
  // path's file and storages, stream name and stream extension; a memory path's
  // storages, stream name and stream extension (without the '*'). Other paths
  // give three empty parts.
  static _FM_ERROR SplitPathInto3(const char16_t* path, char16_t* parts[3], int sizes[3]);
  static _FM_ERROR SplitPathInto3(const char* path, char* parts[3], int sizes[3]);
  static _FM_ERROR MakePathFrom3(char16_t* dst, int size, const char16_t* const parts[3]);
  static _FM_ERROR MakePathFrom3(char* dst, int size, const char* const parts[3]);

  // The absolute, normalised form of path.
  static _FM_ERROR GetFullPathFromRelative(const char16_t* path, char16_t* dst, int size);
  static _FM_ERROR GetFullPathFromRelative(const char* path, char* dst, int size);
  // relative taken from base (a file's folder, or a folder); an empty relative
  // gives base, an absolute or memory path itself.
  static _FM_ERROR GetFullPathFromRelative(const char16_t* base, const char16_t* relative, char16_t* dst,
                                           int size);
  static _FM_ERROR GetFullPathFromRelative(const char* base, const char* relative, char* dst, int size);
  // The path that leads from base to target ("../c/g.txt"); equal paths give an
  // empty text. Plain names compare case-sensitively, compound element names not.
  static _FM_ERROR GetRelativePath(const char16_t* base, const char16_t* target, char16_t* dst, int size);
  static _FM_ERROR GetRelativePath(const char* base, const char* target, char* dst, int size);

  // Creates a new empty file "Temp<random>.tmp" (mode 0600, never over an existing
  // name) in the temporary folder and gives its path.
  static _FM_ERROR GetTempStreamName(char16_t* dst, int size);
  static _FM_ERROR GetTempStreamName(char* dst, int size);
  // The temporary folder, with a trailing '/'.
  static _FM_ERROR GetTempStorageName(char16_t* dst, int size);
  static _FM_ERROR GetTempStorageName(char* dst, int size);
};
