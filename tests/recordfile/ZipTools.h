// Test helpers for zip archives: the independent tools (Python's zipfile, Info-ZIP
// zip and unzip) run as child processes, and deterministic file contents.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "recordfile/RecordFileTest.h"

namespace rftest {

// Runs a shell command; its exit status and standard output.
inline int RunCommand(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  if (output != nullptr) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a Python script with Debian's interpreter; its standard output. The script
// failing fails the test.
inline std::string Python(const std::string& script) {
  PutFile("script.py", script);
  std::string out;
  EXPECT_EQ(RunCommand("/usr/bin/python3 script.py", &out), 0) << script << "\n" << out;
  return out;
}

// size bytes of a fixed pseudo-random sequence (seeded), compressible only a little.
inline std::string Noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace rftest
