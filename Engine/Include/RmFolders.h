// Folder services: the library's own folder, the executable's, the temporary and
// per-process temporary folders, and the per-user and all-users application
// folders named after a company and an application.
//
// Each lookup has a wide form (suffix W: UTF-16 buffer, length in units) and a
// UTF-8 form (no suffix: buffer, length in bytes); both return the same code.
// Folders end with '/' except where noted. Linux mapping:
//   executable           /proc/self/exe
//   library (data, dll)  the file of libvantrel.so itself
//   roaming app data     $XDG_CONFIG_HOME, else ~/.config
//   local app data       $XDG_DATA_HOME, else ~/.local/share
//   all-users app data   $VANTREL_COMMON_DIR, else /var/lib/vantrel
//   pictures             $XDG_PICTURES_DIR, else user-dirs.dirs, else ~/Pictures
//   temporary            $TMPDIR, $TEMP, $TMP (absolute values only), else /tmp
//   Windows folder       none: an empty text
//
// Results are copied with the bounded-copy rules and never cut: a null buffer or
// a length below 1 gives API_PARAMETER_ERR ("cpy_r params" reported for the
// length), a result that does not fit gives FILE_TOOLARGE_ERR with an empty
// buffer ("cpy_r small" reported), a failed lookup API_ERROR_ERR with an empty
// buffer. A code from memory exhaustion is MEM_NOTENOUGH_ERR.
#pragma once

#include "VekBase.h"

extern "C" {

// Linux has no Windows folder and no remote-session variant of it: the result
// is an empty text and 0.
VEK_API VEKERR RmGetWinSysPathW(char16_t* buffer, int length);
VEK_API VEKERR RmGetWinSysPath(char* buffer, int length);

// Folder of the running executable.
VEK_API VEKERR RmGetExePathW(char16_t* buffer, int length);
VEK_API VEKERR RmGetExePath(char* buffer, int length);

// Folder of the library's own file (message files, the crypt plug-in).
VEK_API VEKERR RmGetDataPathW(char16_t* buffer, int length);
VEK_API VEKERR RmGetDataPath(char* buffer, int length);
VEK_API VEKERR RmGetDllPathW(char16_t* buffer, int length);
VEK_API VEKERR RmGetDllPath(char* buffer, int length);

// The user's picture folder, without a trailing '/'; API_ERROR_ERR when no
// home folder is known.
VEK_API VEKERR RmGetMyPicturesPathW(char16_t* buffer, int length);
VEK_API VEKERR RmGetMyPicturesPath(char* buffer, int length);

// The system temporary folder. Traced to log module 10.
VEK_API VEKERR RmGetSysTempW(char16_t* buffer, int length);
VEK_API VEKERR RmGetSysTemp(char* buffer, int length);

// The per-process temporary folder: temporary/company/application/PPPPPP/ with
// the process id in six digits. Every level is created 0700 when missing and
// accepted only when it is a real folder (not a link) owned by the user; on any
// failure the result is FILE_NOTFOUND_ERR with an empty buffer, and nothing is
// remembered. The folder is removed when the library unloads, only by the
// process that made it (a forked child leaves it alone), never following links.
// A path longer than 1023 units is FILE_TOOLARGE_ERR.
VEK_API VEKERR RmGetProcessTempW(char16_t* buffer, int length);
VEK_API VEKERR RmGetProcessTemp(char* buffer, int length);

// Application folders: base/company/application/. The missing levels are
// created (the per-user ones 0700, together with a missing XDG base folder; the
// all-users ones 0755 below an existing base); failures to create are silent.
// API_ERROR_ERR when the base is unknown (no home folder).
VEK_API VEKERR RmGetUserRoamingAppPathW(char16_t* buffer, int length);
VEK_API VEKERR RmGetUserRoamingAppPath(char* buffer, int length);
VEK_API VEKERR RmGetUserAppPathW(char16_t* buffer, int length);
VEK_API VEKERR RmGetUserAppPath(char* buffer, int length);
VEK_API VEKERR RmGetAllUserAppPathW(char16_t* buffer, int length);
VEK_API VEKERR RmGetAllUserAppPath(char* buffer, int length);
// As RmGetAllUserAppPath, always with the default names "Veltra" and
// "ZentropePLIM19".
VEK_API VEKERR RmGetVeltraAllUserAppPathW(char16_t* buffer, int length);
VEK_API VEKERR RmGetVeltraAllUserAppPath(char* buffer, int length);

// Deletes everything below folder ('\' read as '/'); the folder itself stays,
// and so does every entry whose name begins with '.'. Links below it are
// removed, never followed. A null or empty folder does nothing. Returns 0.
VEK_API VEKERR RmDelFolderW(const char16_t* folder);

// The current names (UTF-8), copied by the rules above.
VEK_API VEKERR RmGetCompanyName(char* buffer, int length);
VEK_API VEKERR RmGetAppName(char* buffer, int length);
// Replace a name for the next folder call; null or empty is ignored, a longer
// name is cut to the whole characters within 63 bytes ("cpy_r small").
VEK_API void RmSetCompanyName(const char* name);
VEK_API void RmSetAppName(const char* name);

}  // extern "C"
