// Test helper: runs a body with file descriptor 1 sent to a file in the scratch
// folder and returns what was written to standard output meanwhile.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

inline std::string CaptureStdout(const std::function<void()>& body) {
  std::fflush(stdout);
  int saved = dup(1);
  int fd = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  dup2(fd, 1);
  close(fd);
  body();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::ifstream in("stdout.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
