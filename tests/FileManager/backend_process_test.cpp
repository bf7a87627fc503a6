// Share modes, renames and locks of the plain-file back-end between two
// processes: a helper process opens (and locks) a file, this process meets it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BackendUtil.h"
#include "Engine/Include/FMFlags.h"
#include "FMFixture.h"

namespace {

// Eight zero-padded digits, the same format the helper prints its codes in, so results compare as
// text: 0 becomes "00000000".
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// The helper, holding what it opened until Release() or Kill().
class CHelper {
 public:
  // Returns without waiting for the helper; the caller first blocks in Results(), which must run
  // before the file's state can be relied on.
  CHelper(uint32_t mode, const std::string& path, bool lock = false) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      // The helper must not keep the write end of its own standard input: the input would then
      // never end and Release() would wait forever.
      close(toChild[1]);
      close(fromChild[0]);
      const std::string hex = Hex(mode);
      // Without lock, the null pointer in that place ends the argument list early, so the helper
      // sees only mode and path.
      execl(FM_BACKEND_HELPER, FM_BACKEND_HELPER, hex.c_str(), path.c_str(), lock ? "lock" : nullptr,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    // With this copy open, Results() would never see the end of the output of a helper that failed
    // to start.
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fdopen(fromChild[0], "r");
  }
  ~CHelper() { Release(); }
  CHelper(const CHelper&) = delete;
  CHelper& operator=(const CHelper&) = delete;

  // The helper's lines up to "ready" (its open result, then its lock result).
  std::vector<std::string> Results() {
    std::vector<std::string> lines;
    char line[64];
    // Stops at end of file too, so a helper that died gives too few lines and the comparison fails
    // instead of hanging.
    while (m_out != nullptr && std::fgets(line, sizeof line, m_out) != nullptr) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      if (s == "ready") break;
      lines.push_back(s);
    }
    return lines;
  }
  void Release() {
    // End of input makes the helper drop its handle and exit; Wait() then reaps it, so the file is
    // free once Release() returns.
    if (m_in >= 0) close(m_in);
    // Makes a second call harmless: the destructor calls Release() again after Kill().
    m_in = -1;
    Wait();
  }
  // Ends the helper without letting it close anything: the kernel drops its locks.
  void Kill() {
    if (m_pid > 0) kill(m_pid, SIGKILL);
    Release();
  }

 private:
  void Wait() {
    if (m_out != nullptr) fclose(m_out);
    m_out = nullptr;
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  pid_t m_pid = -1;
  int m_in = -1;
  FILE* m_out = nullptr;
};

class BackendProcess : public FMFixture {};

TEST_F(BackendProcess, ShareModesHoldAcrossProcesses) {
  Make("s", "content");
  CHeld reader;
  ASSERT_EQ(0u, reader.Open(WPath("s"), FM_READ | FM_SHARE_DENY_WRITE));
  {
    CHelper writer(FM_WRITE | FM_CREATE, Path("s"));
    EXPECT_EQ(std::vector<std::string>{Hex(FILE_ACCESS_ERR)}, writer.Results());
  }
  EXPECT_EQ("content", Content("s"));  // the refused creating open emptied nothing
  {
    CHelper second(FM_READ | FM_SHARE_DENY_WRITE, Path("s"));
    EXPECT_EQ(std::vector<std::string>{Hex(0)}, second.Results());
  }
  reader.Reset();
  CHelper exclusive(FM_RDWR | FM_SHARE_EXCLUSIVE, Path("s"));
  ASSERT_EQ(std::vector<std::string>{Hex(0)}, exclusive.Results());
  CHeld here;
  EXPECT_EQ(FILE_ACCESS_ERR, here.Open(WPath("s"), FM_READ | FM_SHARE_DENY_NONE));
  // The destination comes first: this would rename "s" to "t".
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { PlainBackend().Move(WPath("t").c_str(), WPath("s").c_str()); }));
  exclusive.Kill();
  EXPECT_EQ(0u, here.Open(WPath("s"), FM_READ | FM_SHARE_DENY_NONE));
  here.Reset();
  EXPECT_EQ(0u, CodeOf([&] { PlainBackend().Move(WPath("t").c_str(), WPath("s").c_str()); }));
}

TEST_F(BackendProcess, LocksHoldAcrossProcesses) {
  // Removes the pauses between lock tries, so refused locks cost no time.
  normal_file_calls().sleep_ms = [](uint32_t) {};
  Make("l", std::string(64, 'x'));
  CHeld here;
  ASSERT_EQ(0u, here.Open(WPath("l"), FM_RDWR | FM_SHARE_DENY_NONE));
  {
    CHelper locker(FM_RDWR | FM_SHARE_DENY_NONE, Path("l"), true);
    ASSERT_EQ((std::vector<std::string>{Hex(0), Hex(0)}), locker.Results());
    EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { PlainBackend().Lock(here.get(), 100); }));
  }
  EXPECT_EQ(0u, CodeOf([&] { PlainBackend().Lock(here.get(), 100); }));
  // The roles are swapped: the helper's open succeeds, but its lock meets the one held here.
  CHelper other(FM_RDWR | FM_SHARE_DENY_NONE, Path("l"), true);
  EXPECT_EQ((std::vector<std::string>{Hex(0), Hex(FILE_ACCESS_ERR)}), other.Results());
  normal_file_calls() = default_normal_file_calls();
}

}  // namespace
