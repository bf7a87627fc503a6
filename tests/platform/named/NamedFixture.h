// Test fixture of the named-object tests: a runtime folder of the test's own
// (VANTREL_RUNTIME_DIR, inherited by helper processes), names unique to the test,
// and a look at the words that tell whether a waiter sleeps on an object.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/RuntimeDir.h"
#include "platform/named/ChildProcess.h"

class NamedFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* scratch = std::getenv("VEK_TEST_SCRATCH");
    ASSERT_NE(nullptr, scratch) << "run through tests/isolate.sh";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = std::string(scratch) + "/rt-" + info->test_suite_name() + "-" + info->name();
    ::setenv("VANTREL_RUNTIME_DIR", m_dir.c_str(), 1);
    m_prefix = std::string(info->name()) + "-";
  }

  // A name no other test uses.
  std::string Unique(const std::string& stem) const { return m_prefix + stem; }
  const std::string& Dir() const { return m_dir; }
  std::string FileOf(const char* kind, const std::string& name) const {
    return m_dir + "/" + vek::platform::object_file_name(kind, name);
  }

  // Waits (bounded) until the 32-bit word at offset of the object file is not 0:
  // the waiter counts of mutex and event files lie at offset 16.
  bool WaitForWord(const char* kind, const std::string& name, off_t offset) const {
    const std::string path = FileOf(kind, name);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      uint32_t word = 0;
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const bool read = fd >= 0 && ::pread(fd, &word, sizeof word, offset) == sizeof word;
      if (fd >= 0) ::close(fd);
      if (read && word != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  bool WaitForSleeper(const char* kind, const std::string& name) const { return WaitForWord(kind, name, 16); }

#ifdef NAMED_HELPER
  static std::string Helper() { return NAMED_HELPER; }
#endif

  static double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  std::string m_dir;
  std::string m_prefix;
};
