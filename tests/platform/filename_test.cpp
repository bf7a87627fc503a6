// The file-name codec: every UTF-16 unit and every byte string round-trips, and
// names on a real folder can be listed and opened again.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "RmUtf8.h"
#include "platform/FileName.h"

using vek::platform::os_name;
using vek::platform::os_name_from_utf8;
using vek::platform::utf16_from_os_name;
using vek::platform::utf8_from_os_name;

namespace {

std::u16string U(std::initializer_list<unsigned> units) {
  std::u16string s;
  for (unsigned u : units) s.push_back(static_cast<char16_t>(u));
  return s;
}

TEST(FileName, KnownForms) {
  struct Case {
    int line;
    std::u16string name;
    std::string os;
  };
  const Case cases[] = {
      {__LINE__, u"plain.txt", "plain.txt"},
      {__LINE__, u"d\u00E9j\u00E0 \u20AC", "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC"},
      {__LINE__, u"\U0001F600", "\xF0\x9F\x98\x80"},
      {__LINE__, U({0xEC80, 0xECFF, 'a'}), "\x80\xFF" "a"},
      {__LINE__, U({0xD800, 'a'}), "\xED\xA0\x80" "a"},
      {__LINE__, U({0xDC00}), "\xED\xB0\x80"},
      // Raw bytes whose text would encode differently stay raw.
      {__LINE__, U({0xECEE, 0xECB2, 0xEC80}), "\xEE\xB2\x80"},
      {__LINE__, U({0xECED, 0xECA0, 0xEC80, 0xDC00}), "\xED\xA0\x80\xED\xB0\x80"},
      {__LINE__, U({0xECC0, 0xECAF}), "\xC0\xAF"},
      {__LINE__, U({0xECF4, 0xEC90, 0xEC80, 0xEC80}), "\xF4\x90\x80\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(os_name(c.name), c.os);
    EXPECT_EQ(utf16_from_os_name(c.os), c.name);
  }
}

TEST(FileName, EveryUnitAndPairRoundTrips) {
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    std::u16string name = U({'n', u, 'x'});
    ASSERT_EQ(utf16_from_os_name(os_name(name)), name) << std::hex << u;
    std::u16string alone = U({u});
    ASSERT_EQ(utf16_from_os_name(os_name(alone)), alone) << std::hex << u;
  }
  for (unsigned hi = 0xD800; hi <= 0xDBFF; ++hi) {
    for (unsigned lo = 0xDC00; lo <= 0xDFFF; lo += 37) {
      std::u16string name = U({hi, lo});
      std::string os = os_name(name);
      ASSERT_EQ(os.size(), 4u);
      ASSERT_EQ(utf16_from_os_name(os), name);
    }
  }
}

// Whatever bytes a listing returns come back unchanged through UTF-16.
TEST(FileName, EveryByteStringRoundTrips) {
  long bad = 0;
  std::string s;
  for (int a = 1; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      s.assign(1, static_cast<char>(a));
      if (b > 0) s.push_back(static_cast<char>(b));
      if (os_name(utf16_from_os_name(s)) != s) ++bad;
      if (a < 0xC0 || b < 0x80 || b > 0xBF) continue;
      // Longer forms: only a lead byte with a continuation byte can start one.
      for (int c = 1; c < 256; ++c) {
        s.resize(2);
        s.push_back(static_cast<char>(c));
        if (os_name(utf16_from_os_name(s)) != s) ++bad;
        if (a < 0xF0 || c < 0x80 || c > 0xBF) continue;
        for (int d = 1; d < 256; ++d) {
          s.resize(3);
          s.push_back(static_cast<char>(d));
          if (os_name(utf16_from_os_name(s)) != s) ++bad;
        }
      }
    }
  }
  EXPECT_EQ(bad, 0);

  // Random strings rich in lead and continuation bytes, surrogate and raw-unit forms.
  std::mt19937 rng(3);
  const unsigned char alphabet[] = {'a', 0x80, 0x9F, 0xA0, 0xB0, 0xB2, 0xBF, 0xC3, 0xED, 0xEE, 0xEF, 0xF0, 0xF4, 0xFF};
  for (int round = 0; round < 100000; ++round) {
    s.clear();
    int n = static_cast<int>(rng() % 16);
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(alphabet[rng() % std::size(alphabet)]));
    ASSERT_EQ(os_name(utf16_from_os_name(s)), s);
  }
}

// The library's UTF-8 route is the library's decoding followed by the UTF-16 route.
TEST(FileName, LibraryUtf8Route) {
  EXPECT_EQ(os_name_from_utf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");        // raw bytes stay raw
  EXPECT_EQ(os_name_from_utf8("\xED\xA0\xBD\xED\xB8\x80"), "\xF0\x9F\x98\x80");  // a pair, unit by unit
  EXPECT_EQ(os_name_from_utf8("\xEE\xB2\x80"), "\x80");                         // U+EC80 is the raw byte
  EXPECT_EQ(utf8_from_os_name("\xF0\x9F\x98\x80"), "\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(utf8_from_os_name("a\xFF\xC3\xA9"), "a\xFF\xC3\xA9");

  std::mt19937 rng(8);
  const unsigned char alphabet[] = {'a', 0x80, 0xA0, 0xB8, 0xBD, 0xC3, 0xED, 0xF0, 0x9F, 0x98, 0xFF};
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(alphabet[rng() % std::size(alphabet)]));
    std::u16string wide(static_cast<size_t>(strlen_wlen(s.c_str()).second) + 1, u'\0');
    u8str_to_wcs_nocheck(s.c_str(), wide.data());
    wide.pop_back();
    ASSERT_EQ(os_name_from_utf8(s), os_name(wide));
    // Listing and reopening through the library's UTF-8 keeps the bytes on disk.
    ASSERT_EQ(os_name_from_utf8(utf8_from_os_name(os_name(wide))), os_name(wide));
  }
}

// Names are created, listed with readdir and opened again by the listed name.
TEST(FileName, RealFolder) {
  ASSERT_EQ(mkdir("names", 0700), 0);
  std::vector<std::u16string> wide = {u"d\u00E9j\u00E0", u"\U0001F600.txt", U({'s', 0xD800}), U({0xEC80}),
                                      U({'z', 0xECFF}), u"\u4E00\u4E8C", U({0xDC00, 0xD800})};
  std::vector<std::string> raw = {"\xFF\xFE", "a\x80" "b", "\xED\xA0\x80\xED\xB0\x80", "\xEE\xB2\x80", "\xC0\xAF",
                                  "\xF4\x90\x80\x80"};
  std::map<std::string, std::string> content;  // OS name -> what the file holds
  for (const auto& w : wide) content[os_name(w)] = "w" + std::to_string(content.size());
  for (const auto& r : raw) content[r] = "r" + std::to_string(content.size());
  ASSERT_EQ(content.size(), wide.size() + raw.size());
  for (const auto& [name, data] : content) {
    int fd = open(("names/" + name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
  }

  DIR* dir = opendir("names");
  ASSERT_NE(dir, nullptr);
  std::vector<std::u16string> listed;
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") listed.push_back(utf16_from_os_name(n));
  }
  closedir(dir);
  ASSERT_EQ(listed.size(), content.size());
  for (const auto& w : wide) EXPECT_NE(std::find(listed.begin(), listed.end(), w), listed.end());
  for (const auto& name16 : listed) {
    std::string again = os_name(name16);
    ASSERT_EQ(content.count(again), 1u);
    int fd = open(("names/" + again).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buf[16] = {};
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))), content[again]);
    // The same through the library's UTF-8, which cannot tell the bytes of the
    // 3-byte forms of U+EC80..U+ECFF and of surrogate pairs from those characters.
    bool exception = again == "\xEE\xB2\x80" || again == "\xED\xA0\x80\xED\xB0\x80";
    struct stat st;
    EXPECT_EQ(stat(("names/" + os_name_from_utf8(utf8_from_os_name(again))).c_str(), &st) == 0, !exception);
    EXPECT_EQ(unlink(("names/" + again).c_str()), 0);
  }
  EXPECT_EQ(rmdir("names"), 0);
}

}  // namespace
