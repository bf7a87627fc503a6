// The settings root through the library's load and unload: it exists once the
// library is loaded, and the tree with every setting in it is deleted at exit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "StsManData.h"
#include "StsManTree.h"

namespace {

int g_pipe = -1;

// A setting that reports its deletion on a pipe.
class CProbe : public CIntSettingData {
 public:
  CProbe() : CIntSettingData(0, 1) {}
  ~CProbe() override {
    const char done = 'd';
    if (write(g_pipe, &done, 1) != 1) _exit(3);
  }
};

TEST(SettingsRoot, ExistsAtLoad) {
  ASSERT_NE(StsManRoot, nullptr);
  EXPECT_STREQ(StsManRoot->GetSymbolicName(), "");
  EXPECT_EQ(StsManRoot->GetParentNode(), nullptr);
}

TEST(SettingsRoot, IsDeletedWithItsSettingsAtExit) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    g_pipe = fds[1];
    auto* probe = new CProbe();
    if (AddChildNodeSPtr("Probe.At.Exit", probe) != probe) _exit(2);
    std::exit(0);  // the library's detach handler runs here
  }
  close(fds[1]);
  char got = 0;
  const ssize_t n = read(fds[0], &got, 1);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(got, 'd');
}

}  // namespace
