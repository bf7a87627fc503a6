// The console-aware stream writers and the line reader.
#include <cstdio>
#include <string>

#include "Engine/Include/RmMemLeak.h"
#include "Engine/Include/RmPrintf.h"
#include "Engine/Include/RmString.h"
#include "platform/Console.h"

extern "C" {

// A terminal takes UTF-8, so console and redirected output are the same bytes.
VEK_API int fputs_r(const char* text, FILE* f) { return std::fputs(text, f); }

VEK_API int fputws_r(const char16_t* text, FILE* f) {
  if (f == stdout || f == stderr) {
    if (!vek::platform::is_console(f)) return fprintf_r(f, "%wS", text);
    char* utf8 = nullptr;
    int n = asprintf_r(&utf8, "%wS", text);
    int r = n >= 0 && std::fputs(utf8, f) >= 0 ? 0 : -1;
    D_RmFree(utf8);
    return r;
  }
  size_t n = std::char_traits<char16_t>::length(text);
  if (n == 0) return 0;
  return std::fwrite(text, sizeof(char16_t), n, f) == n ? 0 : -1;
}

}  // extern "C"

VEK_API size_t fgetline_r(buff_of<char>& line, FILE* f) {
  line.reset();
  // Bytes are taken one by one (not with fgets) so that a NUL byte is kept as
  // part of the line instead of hiding the rest of it.
  char chunk[128];
  flockfile(f);
  for (int c = 0; c != '\n' && c != EOF;) {
    size_t n = 0;
    while (n < sizeof chunk - 1 && (c = getc_unlocked(f)) != EOF) {
      chunk[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    line.add(chunk, n);
  }
  funlockfile(f);
  // CR LF and CR CR LF become LF; a carriage return not before the final line
  // feed is data and stays.
  size_t len = line.size();
  while (len >= 2 && line[len - 1] == '\n' && line[len - 2] == '\r') {
    line.remove_at(len - 2, 1);
    --len;
  }
  return len;
}
