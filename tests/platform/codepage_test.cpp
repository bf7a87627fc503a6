// The code-page layer: ANSI conversions against iconv itself, the '?' rule, the
// sizing contract, standard UTF-8, and the code page read from the environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/Codepage.h"

using vek::platform::Codepage;
using vek::platform::mb_to_utf16;
using vek::platform::utf16_to_mb;

namespace {

// Checks utf16_to_mb and mb_to_utf16 against iconv on random text, and against fixed tables for
// malformed input and output sizes. ToMb and ToUtf16 wrap the usual two calls, first measuring and
// then converting. CharsetScope sets the process-wide ANSI charset for as long as a test needs it,
// while the last test runs a separate probe process, so that the charset is read from an
// environment the test controls. iconv gets UTF-16 as raw memory, so the encoding name has to
// state the machine's byte order.
const char* const kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Scopes do not stack: the end of an inner one passes null and does not bring back the outer name.
class CharsetScope {
 public:
  explicit CharsetScope(const char* name) { vek::platform::set_ansi_charset_for_testing(name); }
  ~CharsetScope() { vek::platform::set_ansi_charset_for_testing(nullptr); }
};

// The call without a buffer returns the needed byte count, and the converting call must then
// return the same number.
std::string ToMb(Codepage cp, const std::u16string& w) {
  size_t n = utf16_to_mb(cp, w.data(), w.size(), nullptr, 0);
  std::string out(n, '\0');
  EXPECT_EQ(utf16_to_mb(cp, w.data(), w.size(), out.data(), n), n);
  return out;
}

// Sizes count UTF-16 units, not characters: U+1F600 takes two.
std::u16string ToUtf16(Codepage cp, const std::string& s) {
  size_t n = mb_to_utf16(cp, s.data(), s.size(), nullptr, 0);
  std::u16string out(n, u'\0');
  EXPECT_EQ(mb_to_utf16(cp, s.data(), s.size(), out.data(), n), n);
  return out;
}

// iconv's own conversion of one character; false when it has none.
bool IconvOne(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to << " " << from;
  char buf[32];
  // iconv's interface wants a non-const pointer, though it only reads the input.
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char* dst = buf;
  size_t room = sizeof buf;
  // The character counts as converted only if iconv reports no error and has consumed all of its
  // bytes.
  bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0;
  iconv_close(cd);
  // iconv has moved dst to the end of its output, so this takes exactly the bytes written.
  out.assign(buf, dst);
  return ok;
}

std::string Bytes(const std::u16string& w) {
  return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
}

// Random text from a pool of characters, each converted by iconv alone: what the
// layer writes must be the concatenation, with '?' for what iconv refuses, and
// reading that back must give the characters (or '?').
TEST(Codepage, AnsiMatchesIconv) {
  // The pool has a lone high surrogate but no lone low one, so neighbours can never join into a
  // pair by chance. That is what allows the expected text to be built character by character.
  const std::u16string pool[] = {u"a", u"Z", u"\u00E9", u"\u00FF", u"\u20AC", u"\u0152", u"\u4E00",
                                 u"\u3072", u"\U0001F600", std::u16string(1, char16_t(0xD800)), u"\u00A4"};
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(99);
  for (const char* charset : {"CP1252", "ISO-8859-15", "EUC-JP", "UTF-8", "ANSI_X3.4-1968"}) {
    SCOPED_TRACE(charset);
    CharsetScope scope(charset);
    for (int round = 0; round < 200; ++round) {
      std::u16string text, back;
      std::string want;
      int n = static_cast<int>(rng() % 40) + 1;
      for (int i = 0; i < n; ++i) {
        const std::u16string& c = pool[rng() % std::size(pool)];
        std::string mb;
        text += c;
        // A refused character becomes one '?', even when it takes two units. In CP1252, "a",
        // U+20AC and U+4E00 give the bytes 61 80 3f, which read back as "a", U+20AC and "?".
        if (IconvOne(charset, kUtf16, Bytes(c), mb)) {
          want += mb;
          back += c;
        } else {
          want += "?";
          back += u"?";
        }
      }
      ASSERT_EQ(ToMb(Codepage::ansi, text), want);
      ASSERT_EQ(ToUtf16(Codepage::ansi, want), back);
    }
  }
}

TEST(Codepage, InvalidAnsiBytesBecomeQuestionMarks) {
  struct Case {
    int line;
    const char* charset;
    std::string bytes;
    std::u16string want;
  };
  // Each byte that cannot be decoded gives its own '?'. In the second case C3 A9 is a whole
  // character, while the cut sequence E2 82 yields two question marks.
  const Case cases[] = {
      {__LINE__, "UTF-8", "a\xFF\xC3", u"a??"},
      {__LINE__, "UTF-8", "\xC3\xA9\xE2\x82", u"\u00E9??"},
      {__LINE__, "CP1252", "\x81\x8D\x80", u"??\u20AC"},
      {__LINE__, "EUC-JP", "\xA4\xD2\xA4", u"\u3072?"},
      {__LINE__, "ANSI_X3.4-1968", "a\x80", u"a?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CharsetScope scope(c.charset);
    EXPECT_EQ(ToUtf16(Codepage::ansi, c.bytes), c.want);
  }
}

TEST(Codepage, SizingContract) {
  CharsetScope scope("CP1252");
  const std::u16string text(u"\u00E9t\u00E9\0x", 5);  // a NUL converts like any character
  ASSERT_EQ(text.size(), 5u);
  EXPECT_EQ(utf16_to_mb(Codepage::ansi, text.data(), text.size(), nullptr, 0), 5u);
  char out[8] = "#######";
  // Too small a buffer gives 0, not a partial count. Five bytes are enough because no terminator
  // is added.
  EXPECT_EQ(utf16_to_mb(Codepage::ansi, text.data(), text.size(), out, 4), 0u) << "does not fit";
  EXPECT_EQ(utf16_to_mb(Codepage::ansi, text.data(), text.size(), out, 5), 5u);
  EXPECT_EQ(std::string(out, 5), std::string("\xE9t\xE9\0x", 5));
  // Empty input gives 0 as well, so a caller has to tell it from a buffer that is too small by the
  // input length.
  EXPECT_EQ(utf16_to_mb(Codepage::ansi, text.data(), 0, out, 5), 0u);

  char16_t wide[4];
  EXPECT_EQ(mb_to_utf16(Codepage::ansi, "abc", 3, wide, 2), 0u);
  EXPECT_EQ(mb_to_utf16(Codepage::ansi, "abc", 3, wide, 3), 3u);
  EXPECT_EQ(mb_to_utf16(Codepage::utf8, "abc", 3, wide, 2), 0u);
  // U+20AC needs three bytes in UTF-8.
  EXPECT_EQ(utf16_to_mb(Codepage::utf8, u"\u20AC", 1, out, 2), 0u);

  // Output longer than the layer's scratch block is measured whole.
  std::u16string big(5000, u'\u00E9');
  // U+00E9 is one byte in CP1252 and two in UTF-8, hence 5000 here and 10000 below.
  EXPECT_EQ(utf16_to_mb(Codepage::ansi, big.data(), big.size(), nullptr, 0), 5000u);
  CharsetScope utf8("UTF-8");
  EXPECT_EQ(utf16_to_mb(Codepage::ansi, big.data(), big.size(), nullptr, 0), 10000u);
  EXPECT_EQ(ToUtf16(Codepage::ansi, ToMb(Codepage::ansi, big)), big);
}

TEST(Codepage, StandardUtf8) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    int n = static_cast<int>(rng() % 50);
    for (int i = 0; i < n; ++i) {
      unsigned cp;
      // About a quarter of the draws lie above U+FFFF. Surrogate values are drawn again, since on
      // their own they have no UTF-8 form and iconv would refuse the text.
      do cp = rng() % 4 == 0 ? 0x10000 + rng() % 0x100000 : 1 + rng() % 0xFFFF;
      while (cp >= 0xD800 && cp <= 0xDFFF);
      if (cp >= 0x10000) {
        // Splits the character into a surrogate pair. For U+1F600 the offset is 0xF600; its upper
        // bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
        text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        text.push_back(static_cast<char16_t>(cp));
      }
    }
    std::string all = ToMb(Codepage::utf8, text);
    iconv_t cd = iconv_open("UTF-8", kUtf16);
    // Three bytes per unit is the most UTF-8 can need, as a pair takes four bytes for two units.
    // The extra byte keeps the buffer non-empty when the text is empty.
    std::string buf(text.size() * 3 + 1, '\0');
    std::string in = Bytes(text);
    char* src = in.data();
    size_t left = in.size();
    char* dst = buf.data();
    size_t room = buf.size();
    ASSERT_NE(iconv(cd, &src, &left, &dst, &room), static_cast<size_t>(-1));
    iconv_close(cd);
    buf.resize(static_cast<size_t>(dst - buf.data()));
    ASSERT_EQ(all, buf);
    ASSERT_EQ(ToUtf16(Codepage::utf8, all), text);
  }
  struct Case {
    int line;
    std::string bytes;
    std::u16string want;
  };
  // Unlike the ANSI side, a sequence that is merely cut short gives a single U+FFFD, as E2 82
  // shows. Bytes that can never form a character count one by one: C0 80 gives two, the encoded
  // surrogate ED A0 80 three, and F4 90 80 80, beyond U+10FFFF, four.
  const Case cases[] = {
      {__LINE__, "\xE2\x82", u"\uFFFD"},
      {__LINE__, "\xE2\x82x", u"\uFFFDx"},
      {__LINE__, "\xC0\x80", u"\uFFFD\uFFFD"},
      {__LINE__, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {__LINE__, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {__LINE__, "\xF0\x9F\x98", u"\uFFFD"},
      {__LINE__, "\xF0\x9F\x98\x80", u"\U0001F600"},
      {__LINE__, "\xFF" "a", u"\uFFFDa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ToUtf16(Codepage::utf8, c.bytes), c.want);
  }
  // The literal is split before "b" because the hex escape would otherwise take it in as another
  // digit.
  EXPECT_EQ(ToMb(Codepage::utf8, u"a" + std::u16string(1, char16_t(0xDC00)) + u"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ToMb(Codepage::utf8, std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD");
}

// Runs the probe with exactly the given environment; returns its standard output.
std::string RunProbe(const std::vector<std::string>& env) {
  // Holds pointers into the strings of env, closed by the null entry that posix_spawn expects.
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the probe; only the copy that dup2 places on
  // descriptor 1 survives there.
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  char* argv[] = {const_cast<char*>(CHARSET_PROBE), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, CHARSET_PROBE, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or the read loop would never see the end of the output.
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after reading to the end, so a probe blocked on a full pipe cannot stall both
  // sides.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return out;
}

// The code page comes from the locale the environment names (LC_ALL, then
// LC_CTYPE, then LANG), built here into a scratch LOCPATH.
TEST(Codepage, ReadFromTheEnvironment) {
  std::string locpath = std::string(std::getenv("VEK_TEST_SCRATCH")) + "/locales";
  // The folder must not exist yet, since mkdir has to succeed.
  ASSERT_EQ(mkdir(locpath.c_str(), 0700), 0);
  for (const char* charset : {"CP1252", "ISO-8859-15"}) {
    // Without the archive, localedef writes each locale as a folder, which LOCPATH can find.
    std::string cmd = "localedef --no-archive -i en_US -f " + std::string(charset) + " " + locpath + "/en_US." +
                      charset + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  std::string lp = "LOCPATH=" + locpath;
  // The euro sign tells the two charsets apart: it is 80 in CP1252 and a4 in ISO-8859-15.
  struct Case {
    int line;
    std::vector<std::string> env;
    const char* want;
  };
  // The probe prints the charset and the hex of "e-acute euro" in it.
  const Case cases[] = {
      {__LINE__, {lp, "LANG=en_US.CP1252"}, "CP1252 e980"},
      {__LINE__, {lp, "LANG=en_US.ISO-8859-15"}, "ISO-8859-15 e9a4"},
      {__LINE__, {lp, "LC_ALL=en_US.ISO-8859-15", "LC_CTYPE=en_US.CP1252", "LANG=en_US.CP1252"}, "ISO-8859-15 e9a4"},
      {__LINE__, {lp, "LC_CTYPE=en_US.CP1252", "LANG=en_US.ISO-8859-15"}, "CP1252 e980"},
      {__LINE__, {lp, "LANG=xx_NOWHERE.UTF-8"}, "ANSI_X3.4-1968 3f3f"},
      {__LINE__, {lp}, "ANSI_X3.4-1968 3f3f"},
  };
  // With an unknown locale or none at all, the probe ends up with the plain C charset, which has
  // neither character, hence two question marks (3f3f).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(RunProbe(c.env), std::string(c.want) + "\n");
  }
}

}  // namespace
