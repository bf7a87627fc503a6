// A tour of libvantrel.so along the main road of a kit module: each section uses
// one service of the library and prints what it got.
#include <cstdio>
#include <cstring>

#include "FMStorage.h"
#include "FMStream.h"
#include "LogMan.h"
#include "RmErrRec.h"
#include "RmFolders.h"
#include "RmPrintf.h"
#include "RmTls.h"
#include "RmUtf8.h"
#include "StsManData.h"
#include "StsManStore.h"
#include "StsManTree.h"
#include "VekErr.h"
#include "Vekfile.h"
#include "buff_of.h"

namespace {

void Heading(const char* title) { std::printf("\n== %s\n", title); }

// Formatted output: the library's own engine, bounded, with UTF-8 narrow text,
// UTF-16 arguments through %S, digit grouping and the path-separator conversion.
void ShowFormatting() {
  Heading("formatted text");
  char line[128];
  int n = sprintf_r(line, sizeof line, "%'d pages, %S, %.2f%% done, %s%/%s", 1234567, u"r\u00e9sum\u00e9", 99.5,
                    "scans", "page1.tif");
  std::printf("%s  (%d bytes)\n", line, n);

  char small[8];
  n = snprintf_r(small, sizeof small, "%s", "abcdefghij");
  std::printf("cut to 8 bytes: \"%s\", full length %d\n", small, n);

  buff_of<char> xml;
  xml.add("<note");
  xml.add_attribute("text", "a < b & \"c\"", -1);
  xml.add("/>");
  std::printf("escaped attribute: %s\n", xml.str());
}

// UTF-8 is the narrow encoding; any byte string survives a trip through UTF-16.
void ShowConversions() {
  Heading("UTF-8 and UTF-16");
  const char text[] = "na\xC3\xAFve \xE2\x82\xAC 5 \xFF";
  IntPair len = strlen_wlen(text);
  char16_t wide[64];
  u8str_to_wcs(text, wide, 64);
  char back[64];
  wcs_to_u8str(wide, back, 64);
  std::printf("%d bytes are %d UTF-16 units; the invalid byte 0xFF became U+%04X; round trip %s\n", len.first,
              len.second, static_cast<unsigned>(wide[len.second - 1]),
              std::strcmp(text, back) == 0 ? "exact" : "changed");
}

// Every failing function records its code in the calling thread's error state;
// the error table gives the code its symbol and message.
void ShowErrors() {
  Heading("recorded errors");
  kVekResetErrorsAndLevels();
  int level = kVekStartErrorSection("load", "doc=\"invoice.tif\"");
  _kVekSetError(FILE_NOTFOUND_ERR, 0, "no file 'invoice.tif' in the scan folder", kVekErrNormal, "example", __LINE__);
  _kVekSetError(MEM_NOTENOUGH_ERR, 0, nullptr, kVekErrNormal, "example", __LINE__);
  kVekStopErrorSection(level, false);

  const APIERROR& state = GetRmTLSData()->m_Error;
  const char* symbol = nullptr;
  RETCODEINFO cls = RmGetErrorInfo(state.m_First, &symbol);
  const errsym* row = FindErrSym(state.m_First);
  std::printf("first error 0x%08X %s (class %d): %s\n", state.m_First, symbol, static_cast<int>(cls),
              row != nullptr ? row->message : "?");
  RmGetErrorInfo(state.m_Last, &symbol);
  std::printf("last error  0x%08X %s\n", state.m_Last, symbol);
  std::printf("texts: %s\nXML trace:\n%s\n", state.m_Text.str(), state.m_Xml.str());
}

// Prints the calling thread's first recorded error with its symbol and message.
void ExplainFirstError(const char* what) {
  const APIERROR& state = GetRmTLSData()->m_Error;
  const char* symbol = nullptr;
  RmGetErrorInfo(state.m_First, &symbol);
  const errsym* row = FindErrSym(state.m_First);
  std::printf("%s failed: 0x%08X %s, \"%s\" (%s)\n", what, state.m_First, symbol != nullptr ? symbol : "?",
              row != nullptr ? row->message : "?", state.m_Text.str());
}

// The road of one request: a record file opened by its UTF-8 name, written, read
// back, and an open that fails, recorded in the thread's error state.
void ShowRecordFiles() {
  Heading("record files");
  char folder[1024];
  if (RmGetProcessTemp(folder, sizeof folder) != VEK_OK) {
    ExplainFirstError("the per-process temporary folder");
    return;
  }
  char name[1100];
  sprintf_r(name, sizeof name, "%sRechnung f\xC3\xBCr M\xC3\xA4rz.txt", folder);

  VEKHANDLE file = 0;
  const char text[] = "Invoice 2026-0042\nTotal: 1,234.50 EUR\n";
  unsigned done = 0;
  if (kVekOpenU8(name, 5, &file) == VEK_OK) {  // create or empty, then write
    kVekWrite(file, text, sizeof text - 1, &done);
    kVekClose(file);
  }
  char back[128] = {0};
  uint64_t size = 0;
  if (kVekOpenU8(name, 2, &file) == VEK_OK) {  // read
    kVekGetFileSize(file, &size);
    kVekRead(file, back, sizeof back - 1, &done);
    kVekClose(file);
  }
  std::printf("wrote and read %s (%llu bytes):\n%s", name + std::strlen(folder),
              static_cast<unsigned long long>(size), back);

  // A named memory file lives in the process, not on disk.
  if (kVekOpenU8("*scan-page-1", 5, &file) == VEK_OK) {
    kVekWriteString(file, "pixels...");
    kVekGetFileSize(file, &size);
    kVekClose(file);
    std::printf("memory file *scan-page-1 holds %llu bytes\n", static_cast<unsigned long long>(size));
  }

  kVekResetErrorsAndLevels();
  if (kVekOpenU8("/no/such/folder/invoice.txt", 2, &file) != VEK_OK) ExplainFirstError("opening /no/such/folder/invoice.txt");
}

// Typed settings by dotted, case-insensitive name, with a value per settings
// collection.
void ShowSettings() {
  Heading("settings");
  RmInitSettingsCollection();
  auto* dpi = static_cast<CIntSettingData*>(AddChildNodeSPtr("Example.Scan.Dpi", CreateIntSettingData(0, 300)));
  int other = RmCreateSettingsCollection(0);
  {
    CSIDSwitch in(other);
    dpi->SetValue(600);
    std::printf("collection %d: example.scan.dpi = %d\n", RmGetSID(), dpi->GetValue());
  }
  std::printf("collection %d: example.scan.dpi = %d (default %d)\n", RmGetSID(), dpi->GetValue(), dpi->GetDefault());
  RmDeleteSettingsCollection(other);
  RmQuitSettingsCollection();
}

// The example's own log module, and what the library itself logs. The log
// configuration vantrel_log.ini lies beside the program and is read at load.
void ShowLogging() {
  Heading("logging");
  if (g_ILogManager == nullptr || g_VekLogModules[VEKMOD_KERNEL_API] == nullptr) {
    std::printf("no log configuration found: nothing is logged\n");
    return;
  }
  ILogModule* log = nullptr;
  if (g_ILogManager->CreateModule("example", &log) != S_OK || log == nullptr) return;
  log->SetThreadName("main");
  log->StartTimer();
  log->Print(llEvent, __FILE__, __LINE__, "scanning %d pages of %S", 3, u"Rechnung M\u00e4rz");
  log->Print(llWarning, __FILE__, __LINE__, "page %d is skewed by %.1f degrees", 2, 1.5);
  log->StopTimer();
  unsigned ticks = 0;
  log->GetTimer(&ticks);
  log->Print(llTrace, __FILE__, __LINE__, "done in %u ms", ticks);
  char folder[1024];
  sprintf_r(folder, sizeof folder, "%s", log->GetLogDirectory());
  log->Release();
  std::printf("log file in %s; its lines so far:\n", folder);
  char path[1100];
  sprintf_r(path, sizeof path, "%svantrel_example.log", folder);
  if (FILE* f = std::fopen(path, "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) std::fputs(line, stdout);
    std::fclose(f);
  }
}

// The library's folders, from the environment of the user.
void ShowFolders() {
  Heading("folders");
  char folder[1024];
  if (RmGetSysTemp(folder, sizeof folder) == VEK_OK) std::printf("temporary folder: %s\n", folder);
  if (RmGetExePath(folder, sizeof folder) == VEK_OK) std::printf("program folder:   %s\n", folder);
  if (RmGetDllPath(folder, sizeof folder) == VEK_OK) std::printf("library folder:   %s\n", folder);
}

// The file manager: a compound file (one file of the public structured-storage
// format) holding a storage with two streams, listed through its storage object,
// and one of its streams read back through the record-file API, which runs on
// the file manager once it is started.
void ShowFileManager() {
  Heading("file manager");
  if (InitFileManager(false) != VEK_OK) {
    ExplainFirstError("starting the file manager");
    return;
  }
  char folder[1024];
  char doc[1100];
  if (RmGetProcessTemp(folder, sizeof folder) != VEK_OK) return;
  sprintf_r(doc, sizeof doc, "%sscan.cmp|", folder);

  {
    CFMStorage root;
    CFMStorage pages;
    if (root.Open(doc, FM_RDWR | FM_OPEN_OR_CREATE) == 0 &&
        root.CreateStorage("pages", FM_RDWR, pages) == 0) {
      const char* const texts[] = {"page one: header and total", "page two: signature"};
      const char* const names[] = {"page1", "page2"};
      for (int i = 0; i < 2; ++i) {
        CFMStream page;
        uint32_t written = 0;
        if (pages.CreateStream(names[i], FM_WRITE, page) == 0)
          page.Write(texts[i], static_cast<uint32_t>(std::strlen(texts[i])), written);
      }
      char name[64];
      uint16_t type = 0;
      bool found = false;
      std::printf("storage %spages| holds:", "scan.cmp|");
      for (pages.EnumFirstElement("*", name, sizeof name, type, found); found;
           pages.EnumNextElement(name, sizeof name, type, found))
        std::printf(" %s (%s)", name, type == 18 ? "stream" : "storage");
      std::printf("\n");
    } else {
      const char* symbol = nullptr;
      RmGetErrorInfo(root.GetLastError(), &symbol);
      std::printf("could not make %s: %s\n", doc, symbol != nullptr ? symbol : "?");
    }
  }

  char path[1200];
  sprintf_r(path, sizeof path, "%spages|page1", doc);
  VEKHANDLE file = 0;
  char back[64] = {0};
  unsigned done = 0;
  if (kVekOpenU8(path, 2, &file) == VEK_OK) {
    kVekRead(file, back, sizeof back - 1, &done);
    kVekClose(file);
    std::printf("record file %s reads \"%s\"\n", path + std::strlen(folder), back);
  } else {
    ExplainFirstError("reading a stream of the compound file");
  }
  QuitFileManager();
}

}  // namespace

int main() {
  std::printf("libvantrel example");
  ShowFormatting();
  ShowConversions();
  ShowErrors();
  ShowFolders();
  ShowRecordFiles();
  ShowFileManager();
  ShowSettings();
  ShowLogging();
  return 0;
}
