// The string holders: conversions, ownership, the ANSI code page, full paths and
// allocation failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "RmStrHolders.h"
#include "common/ReportCapture.h"
#include "platform/Codepage.h"
#include "runtime/RmHeap.h"

namespace {

// Makes the ANSI code page a given iconv character set for one scope.
class CharsetScope {
 public:
  explicit CharsetScope(const char* name) { vek::platform::set_ansi_charset_for_testing(name); }
  ~CharsetScope() { vek::platform::set_ansi_charset_for_testing(nullptr); }
};

// Makes every allocation fail from the n-th on (0: all) for one scope.
class FailingHeap {
 public:
  explicit FailingHeap(int succeed_first) {
    s_left = succeed_first;
    vek::heap_calls().calloc = &Calloc;
    vek::heap_calls().malloc = &Malloc;
  }
  ~FailingHeap() { vek::heap_calls() = vek::default_heap_calls(); }

 private:
  static void* Calloc(size_t n, size_t size) { return s_left-- > 0 ? std::calloc(n, size) : nullptr; }
  static void* Malloc(size_t size) { return s_left-- > 0 ? std::malloc(size) : nullptr; }
  static inline int s_left = 0;
};

std::u16string Cwd16() {
  char buf[4096];
  EXPECT_NE(getcwd(buf, sizeof buf), nullptr);
  std::u16string out;
  for (const char* p = buf; *p != 0; ++p) out.push_back(static_cast<unsigned char>(*p));  // ASCII scratch path
  return out;
}

static_assert(!std::is_copy_constructible_v<Utf8Str> && !std::is_copy_assignable_v<Utf8Str>);
static_assert(!std::is_copy_constructible_v<AcpStr> && !std::is_copy_constructible_v<Utf8toUtf16>);
static_assert(!std::is_copy_constructible_v<AcptoUtf16> && !std::is_copy_constructible_v<Utf16Fullname>);
static_assert(!std::is_copy_constructible_v<Utf8Fullname>);
static_assert(std::is_nothrow_move_constructible_v<Utf8Str> && std::is_nothrow_move_assignable_v<Utf8Str>);

TEST(Holders, Utf8AndUtf16) {
  ReportCapture capture;
  Utf8toUtf16 wide("a\xC3\xA9\xFF");
  EXPECT_EQ(std::u16string(wide.u16()), u"a\u00E9\uECFF");
  EXPECT_EQ(static_cast<const char16_t*>(wide), wide.u16());
  // Measured and converted, the invalid byte is still reported once.
  EXPECT_EQ(capture.Take(), std::vector<std::string>{"illeg utf8"});

  Utf8Str narrow(u"\U0001F600\uECFF\u00E9");
  EXPECT_STREQ(narrow.u8(), "\xED\xA0\xBD\xED\xB8\x80\xFF\xC3\xA9");
  EXPECT_EQ(static_cast<const char*>(narrow), narrow.u8());

  narrow.set(u"x");
  EXPECT_STREQ(narrow.u8(), "x");
  narrow.set(nullptr);
  EXPECT_EQ(narrow.u8(), nullptr);

  Utf8Str empty(u"");
  ASSERT_NE(empty.u8(), nullptr);
  EXPECT_STREQ(empty.u8(), "");
  EXPECT_TRUE(capture.Take().empty());
}

TEST(Holders, KindConstructor) {
  CharsetScope cp1252("CP1252");
  EXPECT_STREQ(Utf8Str("\xE9", 1).u8(), "\xC3\xA9");
  EXPECT_STREQ(Utf8Str(u"\u00E9", 2).u8(), "\xC3\xA9");
  EXPECT_STREQ(Utf8Str("\xC3\xA9\xFF", 0).u8(), "\xC3\xA9\xFF");
  EXPECT_STREQ(Utf8Str("\xC3\xA9", 7).u8(), "\xC3\xA9");
  for (int kind : {0, 1, 2, 3}) EXPECT_EQ(Utf8Str(static_cast<const void*>(nullptr), kind).u8(), nullptr);
}

TEST(Holders, NullEverywhere) {
  const char* n8 = nullptr;
  const char16_t* n16 = nullptr;
  Utf8Str a;
  Utf8Str b(n16);
  Utf8Str c(n8);
  AcpStr d(n16);
  AcpStr e(n8);
  EXPECT_EQ(a.u8(), nullptr);
  EXPECT_EQ(b.u8(), nullptr);
  EXPECT_EQ(c.u8(), nullptr);
  EXPECT_EQ(d.acp(), nullptr);
  EXPECT_EQ(e.acp(), nullptr);
  EXPECT_EQ(a.detach(), nullptr);
  EXPECT_EQ(d.detach(), nullptr);
  EXPECT_EQ(Utf8toUtf16(n8).u16(), nullptr);
  EXPECT_EQ(AcptoUtf16(n8).u16(), nullptr);
  EXPECT_EQ(Utf16Fullname(n16).fullname(), nullptr);
  EXPECT_EQ(Utf8Fullname(n8).fullname(), nullptr);
  EXPECT_EQ(static_cast<const char*>(a), nullptr);
}

TEST(Holders, DetachAndMove) {
  Utf8Str s(u"abc");
  char* block = s.detach();
  EXPECT_EQ(s.u8(), nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  std::free(block);

  Utf8Str from(u"one");
  const char* text = from.u8();
  Utf8Str to(std::move(from));
  EXPECT_EQ(to.u8(), text);
  EXPECT_EQ(from.u8(), nullptr);  // NOLINT: moved-from holders are null by contract

  Utf8Str other(u"two");
  other = std::move(to);  // frees "two"; leak checking in the sanitizer build sees it
  EXPECT_EQ(other.u8(), text);
  EXPECT_EQ(to.u8(), nullptr);  // NOLINT
  Utf8Str& alias = other;
  other = std::move(alias);
  EXPECT_EQ(other.u8(), text);

  Utf16Fullname full(u"/a");
  Utf16Fullname moved(std::move(full));
  EXPECT_EQ(std::u16string(moved.fullname()), u"/a");
  EXPECT_EQ(full.fullname(), nullptr);  // NOLINT
}

TEST(Holders, AnsiCodePage) {
  CharsetScope cp1252("CP1252");
  EXPECT_STREQ(Utf8Str("\xE9").u8(), "\xC3\xA9");
  EXPECT_STREQ(Utf8Str("\x80").u8(), "\xE2\x82\xAC");
  EXPECT_STREQ(AcpStr(u"\u00E9\u20AC\u4E00\U0001F600.").acp(), "\xE9\x80??.");
  EXPECT_STREQ(AcpStr("\xC3\xA9\xE2\x82\xAC").acp(), "\xE9\x80");
  // A raw byte of the library's UTF-8 is U+EC00 + byte, which CP1252 lacks.
  EXPECT_STREQ(AcpStr("a\xFF").acp(), "a?");
  EXPECT_EQ(std::u16string(AcptoUtf16("\xE9\x80").u16()), u"\u00E9\u20AC");
  // 0x81 has no character in CP1252.
  EXPECT_EQ(std::u16string(AcptoUtf16("a\x81").u16()), u"a?");
  EXPECT_STREQ(AcpStr(u"").acp(), "");
}

TEST(Holders, AnsiUtf8Locale) {
  CharsetScope utf8("UTF-8");
  EXPECT_STREQ(AcpStr(u"\u00E9\U0001F600").acp(), "\xC3\xA9\xF0\x9F\x98\x80");
  // A lone surrogate has no UTF-8 form; invalid UTF-8 bytes have no character.
  EXPECT_STREQ(AcpStr(std::u16string(1, char16_t(0xD800)).c_str()).acp(), "?");
  EXPECT_EQ(std::u16string(AcptoUtf16("\xC3\xA9\xFF" "b").u16()), u"\u00E9?b");
  EXPECT_STREQ(Utf8Str("\xF0\x9F\x98\x80").u8(), "\xED\xA0\xBD\xED\xB8\x80");
}

TEST(Holders, UnknownCharsetGivesNull) {
  CharsetScope none("NO-SUCH-CHARSET-X");
  EXPECT_EQ(AcpStr(u"a").acp(), nullptr);
  EXPECT_EQ(AcpStr("a").acp(), nullptr);
  EXPECT_EQ(AcptoUtf16("a").u16(), nullptr);
  EXPECT_EQ(Utf8Str("a").u8(), nullptr);
  EXPECT_EQ(Utf8Str("a", 1).u8(), nullptr);
}

// The ANSI temporaries live on the heap, so text far larger than a stack converts.
TEST(Holders, LargeAnsiText) {
  CharsetScope cp1252("CP1252");
  std::string big;
  for (int i = 0; i < (16 << 20) / 3; ++i) big += "\xE2\x82\xAC";
  AcpStr acp(big.c_str());
  ASSERT_NE(acp.acp(), nullptr);
  EXPECT_EQ(std::string(acp.acp()), std::string(big.size() / 3, '\x80'));
  Utf8Str back(acp.acp());
  ASSERT_NE(back.u8(), nullptr);
  EXPECT_EQ(std::string(back.u8()), big);
}

TEST(Holders, AllocationFailureGivesNull) {
  CharsetScope cp1252("CP1252");
  {
    FailingHeap heap(0);
    EXPECT_EQ(Utf8Str(u"abc").u8(), nullptr);
    EXPECT_EQ(Utf8Str("abc", 0).u8(), nullptr);
    EXPECT_EQ(Utf8toUtf16("abc").u16(), nullptr);
    EXPECT_EQ(AcptoUtf16("abc").u16(), nullptr);
    EXPECT_EQ(AcpStr(u"abc").acp(), nullptr);
    EXPECT_EQ(Utf16Fullname(u"/abc").fullname(), nullptr);
  }
  {
    // The UTF-16 temporary is allocated, the result is not: null, and the
    // temporary is freed (the sanitizer build checks for leaks).
    FailingHeap heap(1);
    EXPECT_EQ(AcpStr("abc").acp(), nullptr);
  }
  {
    FailingHeap heap(1);
    EXPECT_EQ(Utf8Str("abc").u8(), nullptr);
  }
  {
    FailingHeap heap(1);
    EXPECT_EQ(Utf8Fullname("/abc").fullname(), nullptr);
  }
}

TEST(Holders, Fullnames) {
  std::u16string cwd = Cwd16();
  struct Case {
    int line;
    std::u16string path;
    std::u16string want;
  };
  const Case cases[] = {
      {__LINE__, u"/x", u"/x"},
      {__LINE__, u"\\x\\..\\y", u"\\x\\..\\y"},  // absolute: copied as it stands
      {__LINE__, u"x", cwd + u"/x"},
      {__LINE__, u"c:\\x", cwd + u"/c:/x"},  // no drive letters
      {__LINE__, u"c:", cwd + u"/c:"},
      {__LINE__, u"a/./b/../c", cwd + u"/a/c"},
      {__LINE__, u"a\\b\\", cwd + u"/a/b/"},
      {__LINE__, u".", cwd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Utf16Fullname full(c.path.c_str());
    ASSERT_NE(full.fullname(), nullptr);
    EXPECT_EQ(std::u16string(full.fullname()), c.want);
  }
  EXPECT_EQ(Utf16Fullname(u"").fullname(), nullptr);

  std::string cwd8(cwd.begin(), cwd.end());
  EXPECT_STREQ(Utf8Fullname("d\xC3\xA9j\xFF/../z").fullname(), (cwd8 + "/z").c_str());
  EXPECT_STREQ(Utf8Fullname("d\xC3\xA9j\xFF").fullname(), (cwd8 + "/d\xC3\xA9j\xFF").c_str());
  EXPECT_STREQ(Utf8Fullname("/abs\\x").fullname(), "/abs\\x");
}

}  // namespace
