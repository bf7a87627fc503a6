// A tour of libvantrel.so along the main road of a kit module: each section uses
// one service of the library and prints what it got.
#include <cstdio>
#include <cstring>

#include "RmErrRec.h"
#include "RmFolders.h"
#include "RmPrintf.h"
#include "RmTls.h"
#include "RmUtf8.h"
#include "VekErr.h"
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

// The library's folders, from the environment of the user.
void ShowFolders() {
  Heading("folders");
  char folder[1024];
  if (RmGetSysTemp(folder, sizeof folder) == VEK_OK) std::printf("temporary folder: %s\n", folder);
  if (RmGetExePath(folder, sizeof folder) == VEK_OK) std::printf("program folder:   %s\n", folder);
  if (RmGetDllPath(folder, sizeof folder) == VEK_OK) std::printf("library folder:   %s\n", folder);
}

}  // namespace

int main() {
  std::printf("libvantrel example");
  ShowFormatting();
  ShowConversions();
  ShowErrors();
  ShowFolders();
  return 0;
}
