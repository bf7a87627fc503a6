// Directory searches and zip archives of the record-file API.
//
// The flat search lists one folder: the pattern's last part holds the wildcards
// ("*.*" matches every name, '*' crosses dots, a trailing '?' or '.' also matches
// the end of a name; letters compare case-insensitively, a last part without
// wildcards names one entry exactly), results are full paths (the pattern's
// folder part, as written, and the entry name), sorted by name, never "." or "..".
// The recursive search takes wildcards at any folder level and "**" for any
// number of levels. Neither enters a symbolic link to a folder that a wildcard
// found. '/' and '\' both separate folders.
//
// Zip archives are enumerated entry by entry; each entry comes as a "zip:" name
// that kVekOpenU8 opens for reading (mode 2) as a memory file holding the whole
// entry. Writing adds a file, or a folder's files, to a new or existing archive.
// Archive and entry names are UTF-8.
#pragma once

#include <cstdint>

#include "VekBase.h"

template <class T>
class buff_of;

// A flat search; owned by the search, freed by kVekFindClose.
struct VekFindContext;
// A recursive search; freed by kVekFindCloseEx.
struct VekFindExContext;
// An enumeration of a zip archive; freed by kVekZipFindClose.
struct VekZipFindContext;

// Entries larger than this are refused when a zip entry is loaded into memory: a
// small archive that inflates to gigabytes (or claims to) is not loaded.
inline constexpr uint64_t kVekZipEntryLimit = uint64_t{1} << 30;

extern "C" {

// Starts a flat search of pPath. 0 with the first match in *ppFile (a full path
// that belongs to the search and stays valid until its next call), or
// FILE_NOMORE_WARN when nothing matches; then *phFind is null when the folder
// could not be listed at all. With pbDir null folders are left out; otherwise
// folders are listed too and *pbDir is 16 for a folder, 0 for a file.
// MEM_NOTENOUGH_ERR when memory runs out.
VEK_API VEKERR kVekFindFirstW(const char16_t* pPath, VekFindContext** phFind, const char16_t** ppFile,
                              int* pbDir);
// The next match; FILE_NOMORE_WARN after the last (and for a null search).
VEK_API VEKERR kVekFindNextW(VekFindContext* hFind, const char16_t** ppFile, int* pbDir);
// Ends the search and frees it; FILE_NOMORE_WARN for a null search.
VEK_API VEKERR kVekFindClose(VekFindContext* hFind);
// The same with a UTF-8 pattern and UTF-8 results (each result replaces the
// previous one).
VEK_API VEKERR kVekFindFirst(const char* pPath, VekFindContext** phFind, const char** ppFile, int* pbDir);
VEK_API VEKERR kVekFindNext(VekFindContext* hFind, const char** ppFile, int* pbDir);

// Starts a recursive search of a UTF-8 pattern and gives its first match as
// kVekFindNextEx does; *phFind is stored even when nothing matches.
// MEM_NOTENOUGH_ERR (and *phFind null) when the search cannot be allocated.
VEK_API VEKERR kVekFindFirstEx(const char* pattern, VekFindExContext** phFind, const char** ppFile, int* pbDir);
// The next match, depth-first: below a "**" the matches in subfolders come before
// the folder's own files. With pbDir null folders are not reported (they are
// still searched); otherwise *pbDir is 1 for a folder and 0 for a file, and a
// pattern ending in "**" reports each folder before its content. FILE_NOMORE_WARN
// after the last match, and again at every later call.
VEK_API VEKERR kVekFindNextEx(VekFindExContext* hFind, const char** ppFile, int* pbDir);
// Frees the search; a null search is accepted. Always 0.
VEK_API VEKERR kVekFindCloseEx(VekFindExContext* hFind);

// Opens the archive zipname and gives its first entry's name as kVekZipFindNext
// does. FILE_OPEN_ERR, with *phFind and *ppFile null, when it is no readable
// archive.
VEK_API VEKERR kVekZipFindFirst(const char* zipname, VekZipFindContext** phFind, const char** ppFile);
// The next entry as "zip:" offset "#" archive-name length ":" archive name "/:/"
// entry name (valid until the next call); FILE_NOMORE_WARN after the last,
// FILE_READ_ERR when the archive's directory cannot be read there.
VEK_API VEKERR kVekZipFindNext(VekZipFindContext* hFind, const char** ppFile);
// Closes the archive and frees the enumeration; FILE_NOMORE_WARN for null.
VEK_API VEKERR kVekZipFindClose(VekZipFindContext* hFind);

// Adds fileName to the archive zipName, created when missing. A folder adds every
// file below it (symbolic links to folders are not entered, and the archive
// itself is never added to itself). Entry names: with path non-zero the base name
// alone; else, for a folder, the path below that folder; else fileName without its
// first strlen(fromPath) characters and one separator after them; else fileName
// as given; '\' becomes '/' and leading separators are dropped, so that no entry
// name is absolute. level 0 stores, 1..9 deflates. API_PARAMETER_ERR for a null
// zipName or fileName; FILE_CREATE_ERR when the archive cannot be opened or
// created; FILE_OPEN_ERR for a source that cannot be read as a file;
// FILE_READ_ERR, FILE_WRITE_ERR.
VEK_API VEKERR kVekZipZipW(const char16_t* zipName, const char16_t* fileName, const char16_t* fromPath, int path,
                           int level);
// The same with UTF-8 names.
VEK_API VEKERR kVekZipZipA(const char* zipName, const char* fileName, const char* fromPath, int path, int level);

}  // extern "C"

// Appends the whole entry the enumeration stands on to content. FILE_READ_ERR when
// the entry cannot be read, is damaged (its check sum is wrong) or is larger than
// kVekZipEntryLimit; FILE_MEM_ERR when content cannot grow. On failure content is
// as it was.
VEK_API VEKERR kVekZipLoadActFile(VekZipFindContext* hFind, buff_of<char>* content);
