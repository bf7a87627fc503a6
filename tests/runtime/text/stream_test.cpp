// The console-aware stream writers, the stream front ends and the line reader,
// on real files, a pipe and a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Include/RmPrintf.h"
#include "Engine/Include/RmString.h"
#include "common/ReportCapture.h"

namespace {

using Reports = std::vector<std::string>;

// Rewinding makes each call return the whole file, whatever was read or written before. Reading
// then runs to the end, so a later write to the same stream appends, which the empty-string check
// on the UTF-16 file relies on.
std::string ReadAll(FILE* f) {
  std::rewind(f);
  std::string out;
  // c is an int so that the byte 0xFF, which the first test writes, stays distinct from EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  return out;
}

TEST(StreamWriters, FilesGetBytesAndUnitsUnchanged) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // The trailing 0xFF cannot occur in valid UTF-8; it must still reach the file as it is.
  EXPECT_GE(fputs_r("a\xC3\xA9\xFF", f), 0);
  EXPECT_EQ(ReadAll(f), "a\xC3\xA9\xFF");
  std::fclose(f);

  f = std::tmpfile();
  EXPECT_EQ(fputws_r(u"A\u20AC", f), 0);
  // The explicit length is needed because the expected bytes contain a NUL: 41 00 for the letter,
  // then AC 20 for U+20AC, low byte first.
  EXPECT_EQ(ReadAll(f), std::string("A\0\xAC\x20", 4));  // UTF-16 units, no byte-order mark
  EXPECT_EQ(fputws_r(u"", f), 0);
  EXPECT_EQ(ReadAll(f).size(), 4u);
  std::fclose(f);
}

TEST(StreamWriters, FormattedToFiles) {
  ReportCapture capture;
  FILE* f = std::tmpfile();
  // The result counts bytes, not characters: two for U+00E9, one for the bar and one for the
  // digit.
  EXPECT_EQ(fprintf_r(f, "%S|%d", u"\u00E9", 5), 4);
  EXPECT_EQ(ReadAll(f), "\xC3\xA9|5");
  std::fclose(f);
  f = std::tmpfile();
  // Here the result counts UTF-16 units, so two units give four bytes in the file. In this
  // function %s takes UTF-8 bytes and %S takes UTF-16, while fwprintf_rt below takes UTF-16 for
  // %s.
  EXPECT_EQ(fwprintf_r(f, u"%s%S", "\xC3\xA9", u"x"), 2);
  EXPECT_EQ(ReadAll(f), std::string("\xE9\0x\0", 4));
  std::fclose(f);
  f = std::tmpfile();
  EXPECT_EQ(fwprintf_rt(f, u"%s", u"w"), 1);
  EXPECT_EQ(ReadAll(f), std::string("w\0", 2));
  std::fclose(f);
  EXPECT_TRUE(capture.Take().empty());
}

TEST(StreamWriters, FailedWritesAreReported) {
  // VEK_TEST_SCRATCH must name an existing directory in which this test may create files.
  const std::string path = std::string(std::getenv("VEK_TEST_SCRATCH")) + "/read-only.txt";
  // The file has to exist before it can be opened for reading only, the mode that makes the later
  // writes fail.
  FILE* w = std::fopen(path.c_str(), "w");
  ASSERT_NE(w, nullptr);
  std::fclose(w);
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);  // so that the write fails at once
  ReportCapture capture;
  EXPECT_EQ(fprintf_r(f, "%s", "text"), -1);
  EXPECT_EQ(capture.Take(), Reports{"prf_r fputs"});
  EXPECT_EQ(fwprintf_r(f, u"%s", "text"), -1);
  // Take hands over the reports and clears them, so this sees just the wide call's report.
  EXPECT_EQ(capture.Take(), Reports{"prf_r fputws"});
  std::fclose(f);
}

// Runs fputws_r(text, stdout) in a child whose standard output is fd, and
// returns fputws_r's result.
int WideToStdoutInChild(int fd, const char16_t* text) {
  pid_t pid = fork();
  if (pid == 0) {
    // Only the child's descriptor 1 is replaced; the test process keeps its own standard output.
    dup2(fd, 1);
    int r = fputws_r(text, stdout);
    // _exit does not flush stdio buffers, so without this the text could be lost.
    std::fflush(stdout);
    // An exit status carries eight bits, so a negative result is mapped to 100, well away from the
    // small lengths the callers expect.
    _exit(r < 0 ? 100 : r);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Collects what is waiting on fd and stops at end of file, on an error, on a hang-up with no data
// left, or once 200 ms pass with nothing to read.
std::string Drain(int fd) {
  std::string out;
  char buf[64];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 200) > 0 && (p.revents & POLLIN) != 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(StreamWriters, StandardOutputGetsUtf8) {
  // Redirected to a pipe: the result is that of fprintf_r, the UTF-8 length.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  // The pipe is read only after the child has exited, so the text must fit in the pipe's buffer.
  // Its length is 2 + 3 = 5 bytes.
  EXPECT_EQ(WideToStdoutInChild(pipefd[1], u"\u00E9\u20AC"), 5);
  close(pipefd[1]);
  EXPECT_EQ(Drain(pipefd[0]), "\xC3\xA9\xE2\x82\xAC");
  close(pipefd[0]);

  // On a terminal: 0 when all of it was written.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The slave side can be opened only after grantpt and unlockpt have succeeded on the master.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  EXPECT_EQ(WideToStdoutInChild(slave, u"\u00E9\u20AC"), 0);
  close(slave);
  EXPECT_EQ(Drain(master), "\xC3\xA9\xE2\x82\xAC");
  close(master);
}

// Holds one temporary file per test. Open fills and rewinds it, and TearDown closes it, so tests
// must not close the returned pointer or call Open twice.
class LineReader : public ::testing::Test {
 protected:
  FILE* Open(const std::string& content) {
    m_file = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), m_file);
    std::rewind(m_file);
    return m_file;
  }
  void TearDown() override {
    if (m_file != nullptr) std::fclose(m_file);
  }
  FILE* m_file = nullptr;
};

TEST_F(LineReader, LinesEndingsAndTheEnd) {
  const std::string longLine(300, 'L');
  // The content covers each ending: a run of carriage returns before a line feed is dropped, one
  // inside a line or at the end of the file is kept, and a NUL is ordinary data.
  FILE* f = Open("ab\r\ncd\n" + longLine + "\nx\r\r\na\rb\n" + std::string("n\0ul\n", 5) + "end\r");
  // The buffer starts non-empty to show that reading a line replaces the old content.
  buff_of<char> line("stale");
  const std::vector<std::string> want = {
      "ab\n", "cd\n", longLine + "\n", "x\n", "a\rb\n", std::string("n\0ul\n", 5), "end\r",
  };
  for (const std::string& w : want) {
    EXPECT_EQ(fgetline_r(line, f), w.size());
    EXPECT_EQ(std::string(line.str(), line.size()), w);
  }
  EXPECT_EQ(fgetline_r(line, f), 0u);
  EXPECT_EQ(line.size(), 0u);
}

TEST_F(LineReader, LastLineWithoutLineFeed) {
  FILE* f = Open("ab\r\ncd");
  buff_of<char> line;
  EXPECT_EQ(fgetline_r(line, f), 3u);
  EXPECT_STREQ(line, "ab\n");
  EXPECT_EQ(fgetline_r(line, f), 2u);
  EXPECT_STREQ(line, "cd");
  EXPECT_EQ(fgetline_r(line, f), 0u);
}

TEST_F(LineReader, ANulByteDoesNotEndTheFile) {
  // The first line is a NUL and a line feed, length 2. Measured as a C string it would be 0, which
  // is the end-of-file result.
  FILE* f = Open(std::string("\0\nafter\n", 8));
  buff_of<char> line;
  EXPECT_EQ(fgetline_r(line, f), 2u);
  EXPECT_EQ(fgetline_r(line, f), 6u);
  EXPECT_STREQ(line, "after\n");
}

}  // namespace
