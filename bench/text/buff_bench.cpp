// buff_of<char> appends against std::string: short pieces building texts of a
// log line's size and of a few kilobytes, and single characters.
#include <benchmark/benchmark.h>

#include <string>

#include "buff_of.h"

namespace {

const char* const kPieces[] = {"kernel", ": ", "opened ", "/usr/share/data/file.dat",
                               " in ",   "12", " ms",     "\n"};

template <class Text>
void Pieces(benchmark::State& state) {
  const int rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Text t;
    for (int r = 0; r < rounds; ++r)
      for (const char* piece : kPieces) t += piece;
    benchmark::DoNotOptimize(t.size());
  }
}

template <class Text>
void Characters(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Text t;
    for (int i = 0; i < count; ++i) t.add_char('a' + (i & 15));
    benchmark::DoNotOptimize(t.size());
  }
}

// The same calls on both kinds of text.
struct OurText : buff_of<char> {
  OurText& operator+=(const char* s) {
    add(s);
    return *this;
  }
  void add_char(char c) { add(&c, 1); }
};
struct StdText : std::string {
  StdText& operator+=(const char* s) {
    append(s);
    return *this;
  }
  void add_char(char c) { push_back(c); }
};

BENCHMARK_TEMPLATE(Pieces, OurText)->Arg(1)->Arg(60);
BENCHMARK_TEMPLATE(Pieces, StdText)->Arg(1)->Arg(60);
BENCHMARK_TEMPLATE(Characters, OurText)->Arg(200)->Arg(4000);
BENCHMARK_TEMPLATE(Characters, StdText)->Arg(200)->Arg(4000);

}  // namespace
