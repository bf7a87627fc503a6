// The unload order of the library: the detach handler first, then the terminators
// of the load-time rows in reverse order; the numbered sections die with row 5,
// after the small-block allocator's row 6, and late calls stay safe.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string RunProgram(const char* program) {
  std::string out;
  FILE* pipe = popen(program, "r");
  if (pipe == nullptr) return out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  out += " exit=" + std::to_string(pclose(pipe));
  return out;
}

TEST(UnloadOrder, DetachFirstThenTerminatorsInReverseRowOrder) {
  EXPECT_EQ(RunProgram(VEK_HELPER_PATH),
            " owned:gone 0:live 17:live 16:live 14:live 13:live 11:live 10:live 9:live 8:live 7:live 6:live"
            " 5:live 4:dead 3:dead 2:dead 1:dead late-calls-ok exit=0");
}

}  // namespace
