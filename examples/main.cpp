// A tour of what libvantrel.so does: each section uses one service of the library.
#include <cstdio>
#include <cstring>

#include "RmUtf8.h"

int main() {
  // UTF-8 is the narrow encoding; any byte string survives a trip through UTF-16.
  const char text[] = "na\xC3\xAFve \xE2\x82\xAC 5 \xFF";
  IntPair len = strlen_wlen(text);
  char16_t wide[64];
  u8str_to_wcs(text, wide, 64);
  char back[64];
  wcs_to_u8str(wide, back, 64);
  std::printf("UTF-8 text of %d bytes is %d UTF-16 units; round trip %s\n", len.first, len.second,
              std::strcmp(text, back) == 0 ? "exact" : "changed");
  return 0;
}
