// Folder services: application, data and temporary folders, the per-process
// temporary folder with its removal at unload, and the company and application
// names that shape the application folders.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Engine/Include/ILogModule.h"
#include "Engine/Include/RmFolders.h"
#include "Engine/Include/RmString.h"
#include "Engine/Include/RmUtf8.h"
#include "Engine/Include/VekCS.h"
#include "Engine/Include/VekErrCodes.h"
#include "platform/FileName.h"
#include "platform/Folders.h"
#include "runtime/TempAndPath.h"

namespace {

namespace vp = vek::platform;

constexpr size_t kNameSize = 64;            // a name and its terminator
constexpr size_t kProcessTempUnits = 1024;  // the longest per-process path and its terminator
constexpr char kDefaultCompany[] = "Veltra";
constexpr char kDefaultApp[] = "ZentropePLIM19";

// Guarded by the folder-services section. Plain arrays, so nothing here needs a
// constructor or destructor at load or unload.
char g_company[kNameSize] = "Veltra";
char g_app[kNameSize] = "ZentropePLIM19";

// The per-process folder as RmGetProcessTempW made it last: the temporary
// folder it was made in and the three level names, in operating-system bytes,
// so that removal walks the same levels again without following links.
struct ProcessTempRecord {
  bool stored;
  int creator;
  char base[4096];
  char company[kNameSize * 3];
  char app[kNameSize * 3];
  char leaf[16];
};
ProcessTempRecord g_temp{};

constinit CRITICAL_SECTION g_section = VEK_CRITICAL_SECTION_INIT;

CRITICAL_SECTION* FolderSection() noexcept { return &g_section; }

// One result on its way to the caller: the text in UTF-16, or a lookup failure.
struct Result {
  VEKERR code = VEK_OK;
  std::u16string text;
};

std::u16string Wide(const std::string& os) { return vp::utf16_from_os_name(os); }

std::u16string WideOfUtf8(const char* text) {
  IntPair len = strlen_wlen(text);
  std::u16string out(static_cast<size_t>(len.second), u'\0');
  u8str_to_wcs_nocheck(text, out.data());
  return out;
}

std::u16string WithSlash(std::u16string path) {
  if (path.empty() || path.back() != u'/') path += u'/';
  return path;
}

// The folder part of a file name, with its final '/'; empty when there is none.
std::u16string FolderOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return std::u16string();
  return Wide(file.substr(0, slash + 1));
}

// Copies a result by the bounded-copy rules, never leaving a cut path behind.
VEKERR DeliverW(char16_t* buffer, int length, const Result& r) {
  const char16_t* text = r.code == VEK_OK ? r.text.c_str() : u"";
  int cut = wcscpy_r(buffer, static_cast<size_t>(static_cast<ptrdiff_t>(length)), text);
  if (length < 1) return r.code != VEK_OK ? r.code : API_PARAMETER_ERR;
  if (cut != 0) {
    buffer[0] = 0;
    return FILE_TOOLARGE_ERR;
  }
  return r.code;
}

VEKERR DeliverUtf8(char* buffer, int length, const char* text, VEKERR code) {
  if (buffer == nullptr) return API_PARAMETER_ERR;
  int cut = strcpy_r(buffer, static_cast<size_t>(static_cast<ptrdiff_t>(length)), code == VEK_OK ? text : "");
  if (length < 1) return code != VEK_OK ? code : API_PARAMETER_ERR;
  if (cut != 0) {
    buffer[0] = 0;
    return FILE_TOOLARGE_ERR;
  }
  return code;
}

VEKERR Deliver8(char* buffer, int length, const Result& r) {
  if (r.code != VEK_OK) return DeliverUtf8(buffer, length, "", r.code);
  IntPair len = wcslen_u8len(r.text.c_str());
  std::string utf8(static_cast<size_t>(len.second), '\0');
  wcs_to_u8str_nocheck(r.text.c_str(), utf8.data());
  return DeliverUtf8(buffer, length, utf8.c_str(), VEK_OK);
}

// Runs a lookup and hands its result to both forms; memory exhaustion inside
// the lookup becomes MEM_NOTENOUGH_ERR instead of leaving the library.
template <typename Lookup>
VEKERR RunW(char16_t* buffer, int length, Lookup lookup) {
  if (buffer == nullptr) return API_PARAMETER_ERR;
  try {
    return DeliverW(buffer, length, lookup());
  } catch (const std::bad_alloc&) {
    return DeliverW(buffer, length, Result{MEM_NOTENOUGH_ERR, {}});
  }
}

template <typename Lookup>
VEKERR Run8(char* buffer, int length, Lookup lookup) {
  if (buffer == nullptr) return API_PARAMETER_ERR;
  try {
    return Deliver8(buffer, length, lookup());
  } catch (const std::bad_alloc&) {
    return DeliverUtf8(buffer, length, "", MEM_NOTENOUGH_ERR);
  }
}

Result Found(std::u16string text) { return Result{VEK_OK, std::move(text)}; }
Result Failed() { return Result{API_ERROR_ERR, {}}; }

// Linux has no Windows folder, and no remote-session variant of it.
Result NoWindowsFolder() { return Found(std::u16string()); }

Result ExePath() {
  std::u16string folder = FolderOf(vp::executable_file());
  return folder.empty() ? Failed() : Found(std::move(folder));
}

Result DataPath() {
  std::u16string folder = FolderOf(vp::module_file(reinterpret_cast<const void*>(&RmGetDataPathW)));
  return folder.empty() ? Failed() : Found(std::move(folder));
}

Result PicturesPath() {
  std::string folder = vp::user_pictures_folder();
  return folder.empty() ? Failed() : Found(Wide(folder));
}

// The system temporary folder of os_base, traced.
std::u16string SysTempOf(const std::string& os_base) {
  std::u16string temp = WithSlash(Wide(os_base));
  if (ILogModule* log = vek::log_module(VEKMOD_MEMORY))
    log->Print(llTrace, "TempAndPath", 355, "Vantrel temp path: %S", temp.c_str());
  return temp;
}

Result SysTempPath() { return Found(SysTempOf(vp::temp_folder())); }

void ReadNames(std::u16string* company, std::u16string* app) {
  ENTER_CRITICAL_SECTION guard(FolderSection());
  *company = WideOfUtf8(g_company);
  *app = WideOfUtf8(g_app);
}

enum class Base { kRoaming, kLocal, kAllUsers };

Result AppPath(Base base, bool default_names) {
  std::string os_base = base == Base::kRoaming ? vp::user_config_folder()
                        : base == Base::kLocal ? vp::user_data_folder()
                                               : vp::common_data_folder();
  if (os_base.empty()) return Failed();
  std::u16string company = WideOfUtf8(kDefaultCompany);
  std::u16string app = WideOfUtf8(kDefaultApp);
  if (!default_names) ReadNames(&company, &app);
  std::u16string path = WithSlash(Wide(os_base)) + company + u'/' + app + u'/';
  std::string os_path = vp::os_name(path);
  if (base == Base::kAllUsers) {
    // The all-users base belongs to the system; only the levels below it are made.
    if (vp::is_folder(os_base.c_str())) vp::make_folders(os_path, 0755);
  } else {
    vp::make_folders(os_path, 0700);
  }
  return Found(std::move(path));
}

// Builds and creates the per-process folder; stores it on success. Called under
// the folder-services section.
Result MakeProcessTemp() {
  std::string os_base = vp::temp_folder();
  std::u16string company, app;
  ReadNames(&company, &app);
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, "%06d", vp::process_id());
  std::u16string path = SysTempOf(os_base) + company + u'/' + app + u'/' + WideOfUtf8(leaf) + u'/';
  if (path.size() >= kProcessTempUnits) return Result{FILE_TOOLARGE_ERR, {}};
  std::string os_company = vp::os_name(company);
  std::string os_app = vp::os_name(app);
  if (os_base.size() >= sizeof g_temp.base || os_company.size() >= sizeof g_temp.company ||
      os_app.size() >= sizeof g_temp.app)
    return Result{FILE_TOOLARGE_ERR, {}};
  const char* levels[] = {os_company.c_str(), os_app.c_str(), leaf};
  bool created = false;
  if (!vp::make_private_path(os_base.c_str(), levels, 3, &created)) return Result{FILE_NOTFOUND_ERR, {}};

  g_temp.stored = true;
  g_temp.creator = vp::process_id();
  std::memcpy(g_temp.base, os_base.c_str(), os_base.size() + 1);
  std::memcpy(g_temp.company, os_company.c_str(), os_company.size() + 1);
  std::memcpy(g_temp.app, os_app.c_str(), os_app.size() + 1);
  std::memcpy(g_temp.leaf, leaf, sizeof leaf);
  return Found(std::move(path));
}

Result RoamingAppPath() { return AppPath(Base::kRoaming, false); }
Result LocalAppPath() { return AppPath(Base::kLocal, false); }
Result AllUserAppPath() { return AppPath(Base::kAllUsers, false); }
Result VeltraAllUserAppPath() { return AppPath(Base::kAllUsers, true); }

Result ProcessTemp() {
  ENTER_CRITICAL_SECTION guard(FolderSection());
  return MakeProcessTemp();
}

// Copies name into store cut to the whole characters within 63 bytes.
void SetName(char* store, const char* name) {
  if (name == nullptr || name[0] == '\0') return;
  char value[kNameSize] = {};
  if (strcpy_r(value, sizeof value, name) != 0) value[strnlen_wlen(name, kNameSize - 1).first] = '\0';
  ENTER_CRITICAL_SECTION guard(FolderSection());
  std::memcpy(store, value, sizeof value);
}

VEKERR GetName(char* buffer, int length, const char* store) {
  if (buffer == nullptr) return API_PARAMETER_ERR;
  char value[kNameSize];
  {
    ENTER_CRITICAL_SECTION guard(FolderSection());
    std::memcpy(value, store, sizeof value);
  }
  return DeliverUtf8(buffer, length, value, VEK_OK);
}

}  // namespace

namespace vek {

CRITICAL_SECTION* folder_section() noexcept { return &g_section; }
void delete_folder_section() noexcept { kVekDeleteCS(&g_section); }

void RemoveProcessTemp() noexcept {
  ENTER_CRITICAL_SECTION guard(FolderSection());
  // A forked child inherits the record but not the folder.
  if (!g_temp.stored || g_temp.creator != vp::process_id()) return;
  g_temp.stored = false;
  const char* levels[] = {g_temp.company, g_temp.app, g_temp.leaf};
  vp::remove_private_path(g_temp.base, levels, 3);
}

}  // namespace vek

extern "C" {

// Each folder's wide and UTF-8 form over one lookup.
#define VEK_FOLDER_FORMS(name, lookup)                                                          \
  VEK_API VEKERR name##W(char16_t* buffer, int length) { return RunW(buffer, length, lookup); } \
  VEK_API VEKERR name(char* buffer, int length) { return Run8(buffer, length, lookup); }

VEK_FOLDER_FORMS(RmGetWinSysPath, NoWindowsFolder)
VEK_FOLDER_FORMS(RmGetExePath, ExePath)
VEK_FOLDER_FORMS(RmGetDataPath, DataPath)
VEK_FOLDER_FORMS(RmGetDllPath, DataPath)
VEK_FOLDER_FORMS(RmGetMyPicturesPath, PicturesPath)
VEK_FOLDER_FORMS(RmGetSysTemp, SysTempPath)
VEK_FOLDER_FORMS(RmGetProcessTemp, ProcessTemp)
VEK_FOLDER_FORMS(RmGetUserRoamingAppPath, RoamingAppPath)
VEK_FOLDER_FORMS(RmGetUserAppPath, LocalAppPath)
VEK_FOLDER_FORMS(RmGetAllUserAppPath, AllUserAppPath)
VEK_FOLDER_FORMS(RmGetVeltraAllUserAppPath, VeltraAllUserAppPath)

#undef VEK_FOLDER_FORMS

VEK_API VEKERR RmDelFolderW(const char16_t* folder) {
  if (folder == nullptr || folder[0] == 0) return VEK_OK;
  try {
    std::u16string path(folder);
    for (char16_t& c : path)
      if (c == u'\\') c = u'/';
    vp::empty_folder_path(vp::os_name(path).c_str());
  } catch (const std::bad_alloc&) {
  }
  return VEK_OK;
}

VEK_API VEKERR RmGetCompanyName(char* buffer, int length) { return GetName(buffer, length, g_company); }
VEK_API VEKERR RmGetAppName(char* buffer, int length) { return GetName(buffer, length, g_app); }
VEK_API void RmSetCompanyName(const char* name) { SetName(g_company, name); }
VEK_API void RmSetAppName(const char* name) { SetName(g_app, name); }

}  // extern "C"
