// Test helper: prints the ANSI code page the library read from the environment,
// and the hex of U+00E9 U+20AC converted to it.
#include <cstdio>

#include "RmStrHolders.h"
#include "platform/Codepage.h"

// glibc's newlocale keeps the LOCPATH search list it builds, unreachable; that
// block is the C library's, not the code under test.
extern "C" const char* __lsan_default_suppressions() { return "leak:argz_add_sep\n"; }

int main() {
  AcpStr text(u"\u00E9\u20AC");
  std::printf("%s ", vek::platform::ansi_charset().c_str());
  for (const char* p = text.acp(); p != nullptr && *p != 0; ++p) std::printf("%02x", static_cast<unsigned char>(*p));
  std::printf("\n");
  std::fflush(stdout);
  return 0;
}
