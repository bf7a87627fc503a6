// Dumper clients: the exact texts of the data view, the filter, and the file client.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RmMemLeak.h"

namespace {

// Each DumpClient call is kept as its own string, so a test can check how DumpDataClient splits
// its output as well as the text. It works because DumpDataClient writes through the virtual
// DumpClient.
class Recorder : public CRmDefaultDumperClient {
 public:
  void DumpClient(const char* text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

std::string Blanks(size_t n) { return std::string(n, ' '); }

TEST(DumperTest, DataViewTexts) {
  struct Case {
    int line;
    size_t max;
    std::string data;
    std::string chars;
    std::string hex;
  };
  // Short data is padded to the maximum length: one blank per missing byte after the closing '>',
  // three per missing byte in the hex text. With a maximum of 16 and 4 bytes of data that gives 12
  // and 36 blanks. Bytes such as 00, 7F, 80 and tab show as a blank among the characters but keep
  // their value in hex.
  const Case kCases[] = {
      {__LINE__, 16, "ABCD", "ABCD>" + Blanks(12), " 41 42 43 44" + Blanks(36)},
      {__LINE__, 2, "ABCD", "AB>", " 41 42"},
      {__LINE__, 4, "ABCD", "ABCD>", " 41 42 43 44"},
      {__LINE__, 3, "", ">" + Blanks(3), Blanks(9)},
      {__LINE__, 4, std::string("\0\x7F\x80z", 4), "   z>", " 00 7F 80 7A"},
      {__LINE__, 5, "a\tb", "a b>  ", " 61 09 62" + Blanks(6)},
      // With no room at all, the character text stands in for the hex text.
      {__LINE__, 0, "xyz", ">", ">"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    Recorder r;
    r.SetMaxDumpDataLength(c.max);
    r.DumpDataClient(c.data.data(), c.data.size());
    // An assertion rather than an expectation, because the lines below index the three texts.
    ASSERT_EQ(r.texts.size(), 3u);
    EXPECT_EQ(r.texts[0], " <");
    EXPECT_EQ(r.texts[1], c.chars);
    EXPECT_EQ(r.texts[2], c.hex);
  }
}

TEST(DumperTest, DataViewIsCappedAt99CharactersAnd33Bytes) {
  std::string data(150, 'q');
  // Index 98 is the last character shown and index 99 the first one cut, so an 'E' before the '>'
  // pins the limit exactly.
  data[98] = 'E';
  data[99] = 'X';
  Recorder r;
  r.SetMaxDumpDataLength(1000);
  r.DumpDataClient(data.data(), data.size());
  ASSERT_EQ(r.texts.size(), 3u);
  EXPECT_EQ(r.texts[1], std::string(98, 'q') + "E>");
  std::string hex;
  for (int i = 0; i < 33; ++i) hex += " 71";
  EXPECT_EQ(r.texts[2], hex);
}

TEST(DumperTest, DefaultsFilterAndLength) {
  CRmDefaultDumperClient c;
  EXPECT_EQ(c.GetMaxDumpDataLength(), 16u);
  EXPECT_STREQ(c.GetFilterString(), "");
  char filter[] = "Module*";
  c.SetFilterString(filter);
  filter[0] = 'X';  // the client keeps its own copy
  EXPECT_STREQ(c.GetFilterString(), "Module*");
  c.SetFilterString("other");
  EXPECT_STREQ(c.GetFilterString(), "other");
  // Null clears the filter to an empty string; the getter does not return null afterwards.
  c.SetFilterString(nullptr);
  EXPECT_STREQ(c.GetFilterString(), "");
  c.DumpClient("dropped");  // the default client has nowhere to write

  EXPECT_EQ(RmDefaultDumperClient.GetMaxDumpDataLength(), 16u);
  EXPECT_STREQ(RmDefaultDumperClient.GetFilterString(), "");
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DumperTest, FileClientAppendsTextUnchanged) {
  { std::ofstream("dump.txt") << "before\n"; }
  {
    CRmToFileDumperClient f("dump.txt");
    f.DumpClient("one");
    f.DumpClient(" two\n");
    // The limit equals the data length, so no padding blanks appear in the expected file text.
    f.SetMaxDumpDataLength(2);
    f.DumpDataClient("AB", 2);
    f.Close();
    f.DumpClient("after close");
  }
  EXPECT_EQ(ReadFile("dump.txt"), "before\none two\n <AB> 41 42");

  {
    // Opening the same file again must keep what the first client wrote.
    CRmToFileDumperClient f("dump.txt");  // the destructor closes it
    f.DumpClient("|again");
  }
  EXPECT_EQ(ReadFile("dump.txt"), "before\none two\n <AB> 41 42|again");
}

TEST(DumperTest, FileClientNamesAndFailures) {
  {
    CRmToFileDumperClient f("dump-\xC3\xA9.txt");  // names are UTF-8
    f.DumpClient("x");
  }
  EXPECT_EQ(ReadFile("dump-\xC3\xA9.txt"), "x");
  {
    // The folder does not exist, so opening fails; later writes are dropped quietly and the folder
    // is not created.
    CRmToFileDumperClient missing("no/such/folder/dump.txt");
    missing.DumpClient("dropped");
    missing.DumpDataClient("AB", 2);
    CRmToFileDumperClient none(nullptr);
    none.DumpClient("dropped");
  }
  EXPECT_FALSE(std::ifstream("no/such/folder/dump.txt").good());
}

}  // namespace
