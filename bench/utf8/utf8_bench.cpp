// UTF-8 <-> UTF-16 throughput of the library's codec against glibc's iconv, on
// plain ASCII and on mixed European and Asian text (bytes of UTF-8 per second).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <bit>
#include <string>
#include <vector>

#include "RmUtf8.h"

namespace {

// Times both conversion directions for the library and for iconv. Each benchmark builds its text
// and output buffer before the timed loop, then converts the same input again in each iteration.
// All rates count the UTF-8 size, whichever side is the input, so the directions can be compared.
// The byte order is named here because iconv's plain "UTF-16" would add a byte order mark to the
// output.
const char* const kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

std::string MakeText(bool mixed) {
  // The literal is split before the "e" because a hex escape takes in all hex digits that follow;
  // unsplit, \x9Fe would be read as one escape.
  const char* line = mixed ? "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x94 na\xC3\xAFve caf\xC3\xA9, "
                             "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80, "
                             "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
                             "\xE3\x83\x88. Page 12 of 40: invoice total 1,234.50 EUR.\n"
                           : "The quick brown fox jumps over the lazy dog; invoice 12 of 40, total 1234.50.\n";
  // Whole lines are added until 64 KiB is reached, so no multi-byte character is cut and the text
  // overshoots by less than a line.
  std::string text;
  while (text.size() < 64 * 1024) text += line;
  return text;
}

std::u16string ToUtf16(const std::string& s) {
  // The unit count excludes the terminator, so one more unit is reserved for it; pop_back then
  // drops it and size() covers the text alone.
  std::u16string w(static_cast<size_t>(strlen_wlen(s.c_str()).second) + 1, u'\0');
  u8str_to_wcs_nocheck(s.c_str(), w.data());
  w.pop_back();
  return w;
}

void Utf8ToUtf16Vantrel(benchmark::State& state, bool mixed) {
  std::string text = MakeText(mixed);
  // One unit per input byte is always enough: sequences of one to three bytes give one unit, and
  // four bytes give two.
  std::vector<char16_t> out(text.size() + 1);
  for (auto _ : state) {
    u8str_to_wcs_nocheck(text.c_str(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Utf8ToUtf16Iconv(benchmark::State& state, bool mixed) {
  std::string text = MakeText(mixed);
  std::vector<char16_t> out(text.size() + 1);
  iconv_t cd = iconv_open(kUtf16, "UTF-8");
  for (auto _ : state) {
    // iconv advances both pointers and counts both lengths down, so all four are set afresh;
    // otherwise the second iteration would find no input left.
    char* in = text.data();
    size_t inleft = text.size();
    char* o = reinterpret_cast<char*>(out.data());
    size_t oleft = out.size() * 2;
    iconv(cd, &in, &inleft, &o, &oleft);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Utf16ToUtf8Vantrel(benchmark::State& state, bool mixed) {
  std::string text = MakeText(mixed);
  std::u16string wide = ToUtf16(text);
  std::vector<char> out(text.size() + 1);
  for (auto _ : state) {
    wcs_to_u8str_nocheck(wide.c_str(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Utf16ToUtf8Iconv(benchmark::State& state, bool mixed) {
  std::string text = MakeText(mixed);
  std::u16string wide = ToUtf16(text);
  std::vector<char> out(text.size() + 1);
  iconv_t cd = iconv_open("UTF-8", kUtf16);
  for (auto _ : state) {
    char* in = reinterpret_cast<char*>(wide.data());
    // iconv counts bytes, and each UTF-16 unit has two.
    size_t inleft = wide.size() * 2;
    char* o = out.data();
    size_t oleft = out.size();
    iconv(cd, &in, &inleft, &o, &oleft);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(Utf8ToUtf16Vantrel, ascii, false);
BENCHMARK_CAPTURE(Utf8ToUtf16Iconv, ascii, false);
BENCHMARK_CAPTURE(Utf8ToUtf16Vantrel, mixed, true);
BENCHMARK_CAPTURE(Utf8ToUtf16Iconv, mixed, true);
BENCHMARK_CAPTURE(Utf16ToUtf8Vantrel, ascii, false);
BENCHMARK_CAPTURE(Utf16ToUtf8Iconv, ascii, false);
BENCHMARK_CAPTURE(Utf16ToUtf8Vantrel, mixed, true);
BENCHMARK_CAPTURE(Utf16ToUtf8Iconv, mixed, true);

}  // namespace

BENCHMARK_MAIN();
