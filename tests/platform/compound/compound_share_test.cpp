// Share rules between processes: a compound file open for writing here is
// refused to another process, and the other way round; readers that deny
// writing coexist across processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "CompoundTestUtil.h"
#include "platform/PlainFile.h"

namespace {

// Runs the helper and returns the first line it prints (its open result).
std::string TryInOtherProcess(const std::string& mode, const std::string& path) {
  const std::string cmd = std::string(SHARE_HELPER) + " " + mode + " " + path;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "popen failed";
  char line[64] = {0};
  if (fgets(line, sizeof line, p) == nullptr) line[0] = 0;
  pclose(p);
  std::string out(line);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A helper process that holds the file open until Release().
class CHolder {
 public:
  CHolder(const std::string& mode, const std::string& path) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      execl(SHARE_HELPER, SHARE_HELPER, mode.c_str(), path.c_str(), "hold", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fdopen(fromChild[0], "r");
  }
  // The helper's open result, then "ready" once it holds the file.
  std::string Line() {
    char line[64] = {0};
    if (m_out == nullptr || fgets(line, sizeof line, m_out) == nullptr) return "";
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void Release() {
    if (m_in >= 0) close(m_in);
    m_in = -1;
    if (m_out != nullptr) fclose(m_out);
    m_out = nullptr;
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  ~CHolder() { Release(); }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  FILE* m_out = nullptr;
};

const std::string kOk = "00000000";
const std::string kShareViolation = "80030020";

TEST(CompoundShare, AWriterHereExcludesOtherProcesses) {
  auto root = CreateFile("held.cfb");
  EXPECT_EQ(kShareViolation, TryInOtherProcess("rw", "held.cfb"));
  EXPECT_EQ(kShareViolation, TryInOtherProcess("dw", "held.cfb"));
  root.Reset();
  EXPECT_EQ(kOk, TryInOtherProcess("rw", "held.cfb"));
}

TEST(CompoundShare, AWriterElsewhereExcludesThisProcess) {
  CreateFile("other.cfb");
  CHolder holder("rw", "other.cfb");
  ASSERT_EQ(kOk, holder.Line());
  ASSERT_EQ("ready", holder.Line());
  Ptr<IStorage> root;
  EXPECT_EQ(STG_E_SHAREVIOLATION, vek::platform::stg_open_storage(u"other.cfb", kRO, root.Out()));
  EXPECT_EQ(STG_E_SHAREVIOLATION,
            vek::platform::stg_create_docfile(u"other.cfb", kRW | STGM_CREATE, root.Out()));
  holder.Release();
  EXPECT_EQ(S_OK, vek::platform::stg_open_storage(u"other.cfb", kRW, root.Out()));
}

TEST(CompoundShare, ReadersDenyingWritesCoexistAcrossProcesses) {
  CreateFile("shared.cfb");
  CHolder holder("dw", "shared.cfb");
  ASSERT_EQ(kOk, holder.Line());
  ASSERT_EQ("ready", holder.Line());
  Ptr<IStorage> root;
  EXPECT_EQ(S_OK, vek::platform::stg_open_storage(u"shared.cfb", STGM_READ | STGM_SHARE_DENY_WRITE, root.Out()));
  EXPECT_EQ(kShareViolation, TryInOtherProcess("rw", "shared.cfb"));
}

// Removal asks whether the library holds a file open anywhere: an open compound
// file counts, in whichever mode another process holds it.
TEST(CompoundShare, AFileHeldElsewhereCountsAsInUse) {
  CreateFile("busy.cfb").Reset();
  EXPECT_FALSE(vek::platform::plain_in_use("busy.cfb"));
  for (const char* mode : {"rw", "ro", "dw"}) {
    CHolder holder(mode, "busy.cfb");
    ASSERT_EQ(kOk, holder.Line()) << mode;
    ASSERT_EQ("ready", holder.Line()) << mode;
    EXPECT_TRUE(vek::platform::plain_in_use("busy.cfb")) << mode;
    holder.Release();
    EXPECT_FALSE(vek::platform::plain_in_use("busy.cfb")) << mode;
  }
}

}  // namespace
