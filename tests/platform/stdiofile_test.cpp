// Writing through a stream's descriptor: bytes still in the stream's buffer go
// first, and a stream that cannot write reports the failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/StdioFile.h"

namespace {

std::string Scratch(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(WriteThrough, BufferedBytesComeFirst) {
  const std::string path = Scratch("through.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(7u, std::fwrite("before ", 1, 7, f));  // still in the stream's buffer
  EXPECT_TRUE(vek::platform::write_through(f, "direct ", 7));
  ASSERT_EQ(5u, std::fwrite("after", 1, 5, f));
  const std::string big(1 << 20, 'x');
  EXPECT_TRUE(vek::platform::write_through(f, big.data(), big.size()));
  std::fclose(f);
  EXPECT_EQ("before direct after" + big, Slurp(path));
}

TEST(WriteThrough, ReadOnlyStreamFails) {
  const std::string path = Scratch("readonly.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fclose(f);
  f = std::fopen(path.c_str(), "r");
  ASSERT_NE(nullptr, f);
  EXPECT_FALSE(vek::platform::write_through(f, "x", 1));
  std::fclose(f);
  EXPECT_EQ("", Slurp(path));
}

}  // namespace
