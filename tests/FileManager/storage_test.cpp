// The public storage objects over plain folders: opening, the streams and
// storages opened inside them, names and kinds, element moves and copies, copies
// of the object, the plain form with its last error, the UTF-8 forms and the
// named stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BackendUtil.h"
#include "Engine/Include/FMStorage.h"
#include "Engine/Include/FMStream.h"
#include "FMFixture.h"
#include "StreamLog.h"
#include "platform/compound/Compound.h"

namespace {

constexpr uint32_t kRw = FM_RDWR | FM_SHARE_DENY_NONE;

class Storage : public FMFixture {
 protected:
  // The folder of the test as a storage path.
  std::u16string Dir(const std::string& sub = "") const { return WPath(sub) + (sub.empty() ? u"" : u"/"); }
  std::string Name(CFMStorageExcp& s) {
    char buf[4096];
    s.GetStorageName(buf, sizeof buf);
    return buf;
  }
  std::string ReadAll(CFMStreamExcp& s) {
    std::string out(4096, '\0');
    s.Seek(0, 0);
    out.resize(s.Read(out.data(), static_cast<uint32_t>(out.size())));
    return out;
  }
  // The texts of the trace and error lines of source.
  static std::vector<std::string> LinesOf(StreamLog& log, const std::string& source) {
    std::vector<std::string> out;
    for (const auto& l : log.Take())
      if (l.file == source) out.push_back(l.text);
    return out;
  }
};

TEST(StorageStopped, OpensFailWhileTheFileManagerIsStopped) {
  EXPECT_EQ(FILE_INIT_ERR, CodeOf([] { CFMStorageExcp s(u"/tmp/", FM_READ); }));
  CFMStorage plain;
  EXPECT_EQ(FILE_INIT_ERR, plain.Open(u"/tmp/", FM_READ));
}

TEST_F(Storage, OpenCloseNamesAndKind) {
  std::filesystem::create_directory(Path("d"));
  CFMStorageExcp s;
  EXPECT_FALSE(s.IsOpen());
  s.Open(Dir("d").c_str(), FM_READ);
  ASSERT_TRUE(s.IsOpen());
  uint16_t type = 0;
  s.GetStorageType(type);
  EXPECT_EQ(33u, type);
  EXPECT_EQ(Path("d") + "/", Name(s));
  char16_t rel[512];
  s.GetRelativeStorageName(u"sub", rel, 512);
  EXPECT_EQ(Dir("d") + u"sub/", std::u16string(rel));
  s.Close();
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(0u, CodeOf([&] { s.Close(); }));  // a closed storage closes to nothing
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { s.GetStorageType(type); }));
  CFMStorageExcp never;
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { never.GetStorageType(type); }));
  CFMStreamExcp stream;
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { never.CreateStream(u"x", kRw, stream); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { never.RenameElement(u"x", u"y"); }));
}

TEST_F(Storage, OpenFailures) {
  Make("f", "data");
  // The wide constructor raises; the UTF-8 one leaves the storage closed.
  EXPECT_EQ(FILE_SYNTAX_ERR, CodeOf([&] { CFMStorageExcp s(WPath("f").c_str(), FM_READ); }));
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { CFMStorageExcp s(Dir("missing").c_str(), FM_READ); }));
  CFMStorageExcp quiet((Path("missing") + "/").c_str(), FM_READ);
  EXPECT_FALSE(quiet.IsOpen());
  CFMStorageExcp s;
  EXPECT_EQ(FILE_SYNTAX_ERR, CodeOf([&] { s.Open(u"?12", FM_READ); }));  // no "?" form for storages
  bool bare = false;
  try {
    s.Open(static_cast<const char*>(nullptr), FM_READ);
  } catch (_FM_ERROR code) {
    bare = code == FILE_SYNTAX_ERR;
  }
  EXPECT_TRUE(bare);
  // FM_OPEN_OR_CREATE makes the folders along the path.
  s.Open(Dir("a/b").c_str(), FM_READ | FM_OPEN_OR_CREATE);
  EXPECT_TRUE(std::filesystem::is_directory(Path("a/b")));
  EXPECT_EQ(Path("a/b") + "/", Name(s));
  // ... and opens the last one when it is already there, contents untouched.
  s.Close();
  Make("a/b/kept", "data");
  EXPECT_EQ(0u, CodeOf([&] { s.Open(Dir("a/b").c_str(), FM_RDWR | FM_OPEN_OR_CREATE); }));
  EXPECT_TRUE(s.IsOpen());
  EXPECT_TRUE(std::filesystem::exists(Path("a/b/kept")));
}

TEST_F(Storage, StreamsInsideAStorage) {
  CFMStorageExcp dir(Dir().c_str(), FM_RDWR);
  CFMStreamExcp s;
  // CreateStream adds FM_CREATE itself.
  dir.CreateStream(u"new.txt", kRw, s);
  ASSERT_TRUE(s.IsOpen());
  EXPECT_EQ(5u, s.Write("hello", 5));
  uint32_t type = 0;
  s.GetStreamType(type);
  EXPECT_EQ(17u, type);
  char16_t name[512];
  ASSERT_EQ(0u, s.GetStreamName(name, 512));
  EXPECT_EQ(WPath("new.txt"), std::u16string(name));
  s.Close();
  EXPECT_EQ("hello", Content("new.txt"));
  // OpenStream does not create.
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { dir.OpenStream(u"other.txt", kRw, s); }));
  EXPECT_FALSE(Exists("other.txt"));
  dir.OpenStream("new.txt", FM_READ, s);  // UTF-8 form
  EXPECT_EQ("hello", ReadAll(s));
  // The stream is one handle of the file among others: an exclusive open of the
  // same path is refused while it is open.
  CFMStreamExcp other;
  EXPECT_EQ(FILE_SHARE_ERR, CodeOf([&] { other.Open(WPath("new.txt").c_str(), FM_RDWR | FM_SHARE_EXCLUSIVE); }));
}

TEST_F(Storage, StoragesInsideAStorageAndTheirParents) {
  CFMStorageExcp dir(Dir().c_str(), FM_RDWR);
  CFMStorageExcp sub;
  dir.CreateStorage(u"sub", FM_RDWR, sub);
  EXPECT_TRUE(std::filesystem::is_directory(Path("sub")));
  EXPECT_EQ(Path("sub") + "/", Name(sub));
  uint16_t type = 0;
  sub.GetStorageType(type);
  EXPECT_EQ(33u, type);
  EXPECT_EQ(FILE_ALREADYEXIST_ERR, CodeOf([&] { CFMStorageExcp again; dir.CreateStorage(u"sub", FM_RDWR, again); }));
  CFMStreamExcp inner;
  sub.CreateStream(u"f", kRw, inner);
  inner.Write("x", 1);
  inner.Close();
  EXPECT_EQ("x", Content("sub/f"));
  // The parent of a storage that was created opens the existing folder, not a
  // new one.
  CFMStorageExcp parent;
  sub.GetParentStorage(parent);
  EXPECT_EQ(Path("") , Name(parent));
  CFMStorageExcp opened;
  dir.OpenStorage("sub", FM_READ, opened);
  EXPECT_EQ(Path("sub") + "/", Name(opened));
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { dir.OpenStorage(u"none", FM_READ, opened); }));
}

TEST_F(Storage, TheStorageOfAStream) {
  Make("f", "data");
  struct Case {
    int line;
    std::u16string path;
    uint32_t mode;
    std::string folder;
  };
  const Case cases[] = {
      {__LINE__, WPath("f"), FM_READ, Path("")},
      // Created streams: the folder is opened, not created again.
      {__LINE__, WPath("g"), FM_RDWR | FM_CREATE, Path("")},
      // Opened along a made path: the folder handle above the stream is copied.
      {__LINE__, WPath("x/y/h"), FM_RDWR | FM_OPEN_OR_CREATE, Path("x/y") + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CFMStreamExcp s(c.path.c_str(), c.mode);
    ASSERT_TRUE(s.IsOpen());
    CFMStorageExcp st;
    s.GetStorage(st);
    ASSERT_TRUE(st.IsOpen());
    EXPECT_EQ(c.folder, Name(st));
    uint16_t type = 0;
    st.GetStorageType(type);
    EXPECT_EQ(33u, type);
  }
  CFMStream plain(WPath("f").c_str(), FM_READ);
  CFMStorage st;
  EXPECT_EQ(0u, plain.GetStorage(st));
  EXPECT_TRUE(st.IsOpen());
  CFMStream closed;
  EXPECT_EQ(FILE_ACCESS_ERR, closed.GetStorage(st));
}

TEST_F(Storage, ElementsMoveCopyAndRename) {
  std::filesystem::create_directory(Path("to"));
  Make("a", "alpha");
  Make("b", "beta");
  CFMStorageExcp dir(Dir().c_str(), FM_RDWR);
  CFMStorageExcp to(Dir("to").c_str(), FM_RDWR);
  dir.RenameElement(u"a", u"a2");
  EXPECT_FALSE(Exists("a"));
  EXPECT_EQ("alpha", Content("a2"));
  // A rename never replaces an existing element.
  EXPECT_NE(0u, CodeOf([&] { dir.RenameElement(u"a2", u"b"); }));
  EXPECT_EQ("beta", Content("b"));
  dir.MoveElementTo("a2", to, "moved");  // UTF-8 form
  EXPECT_FALSE(Exists("a2"));
  EXPECT_EQ("alpha", Content("to/moved"));
  dir.CopyElementTo(u"b", to, u"copied");
  EXPECT_EQ("beta", Content("b"));
  EXPECT_EQ("beta", Content("to/copied"));
  // A storage element is not a stream.
  std::filesystem::create_directory(Path("folder"));
  EXPECT_NE(0u, CodeOf([&] { dir.CopyElementTo(u"folder", to, u"f2"); }));
  EXPECT_FALSE(Exists("to/f2"));
  // An element that a handle of the process has open is not touched.
  CFMStreamExcp open(WPath("b").c_str(), FM_READ | FM_SHARE_DENY_NONE);
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { dir.RenameElement(u"b", u"b2"); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { dir.MoveElementTo(u"b", to, u"b2"); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { dir.RemoveElement(u"b", true); }));
  EXPECT_EQ("beta", Content("b"));
  // The destination must be open.
  CFMStorageExcp closed;
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { dir.MoveElementTo(u"to", closed, u"x"); }));
}

TEST_F(Storage, EnumerationExistenceRemovalAndCopy) {
  Make("file", "1");
  std::filesystem::create_directory(Path("sub"));
  Make("sub/inner", "2");
  StreamLog log;
  CFMStorageExcp dir(Dir().c_str(), FM_RDWR);
  std::vector<std::pair<std::string, uint16_t>> seen;
  char name[256];
  uint16_t type = 0;
  bool found = false;
  for (dir.EnumFirstElement("*.*", name, sizeof name, type, found); found;
       dir.EnumNextElement(name, sizeof name, type, found))
    seen.emplace_back(name, type);
  EXPECT_EQ((std::vector<std::pair<std::string, uint16_t>>{{"file", 17}, {"sub", 33}}), seen);
  const auto lines = LinesOf(log, "..\\..\\FileManager\\CFMStorage");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("CFMStorage::EnumFirstElement :  file", lines[lines.size() - 3]);
  EXPECT_EQ("CFMStorage::EnumNextElement: NULL", lines.back());
  EXPECT_TRUE(dir.IsExistingElement(u"file"));
  EXPECT_TRUE(dir.IsExistingElement("s*"));
  EXPECT_FALSE(dir.IsExistingElement(u"none"));
  // The plain form: the end of an enumeration is no error.
  CFMStorage plain(Dir("sub").c_str(), FM_RDWR);
  char16_t wide[64];
  EXPECT_EQ(0u, plain.EnumFirstElement(u"*", wide, 64, type, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(u"inner", std::u16string(wide));
  EXPECT_EQ(0u, plain.EnumNextElement(wide, 64, type, found));
  EXPECT_FALSE(found);
  EXPECT_EQ(0u, plain.GetLastError());
  // A whole folder copied into another: the argument is the source.
  std::filesystem::create_directory(Path("copy"));
  CFMStorageExcp copy(Dir("copy").c_str(), FM_RDWR);
  CFMStorageExcp sub(Dir("sub").c_str(), FM_READ);
  copy.CopyTo(sub);
  EXPECT_EQ("2", Content("copy/inner"));
  EXPECT_EQ("2", Content("sub/inner"));
  dir.RemoveElement(u"file", false);
  EXPECT_FALSE(Exists("file"));
  EXPECT_EQ(0u, plain.RemoveElement("inner"));
  EXPECT_FALSE(Exists("sub/inner"));
}

TEST_F(Storage, CopiesOfTheObject) {
  std::filesystem::create_directory(Path("d"));
  auto original = std::make_unique<CFMStorageExcp>(Dir("d").c_str(), FM_RDWR);
  CFMStorageExcp copy(*original);
  ASSERT_TRUE(copy.IsOpen());
  EXPECT_EQ(Name(*original), Name(copy));
  original.reset();
  CFMStreamExcp s;
  copy.CreateStream(u"f", kRw, s);  // the copy stays usable
  EXPECT_TRUE(s.IsOpen());
  CFMStorageExcp closed;
  CFMStorageExcp closedCopy(closed);
  EXPECT_FALSE(closedCopy.IsOpen());
  // Assignment reopens the target on the other's storage and takes its last error.
  CFMStorage failing;
  EXPECT_EQ(FILE_NOTFOUND_ERR, failing.Open(Dir("none").c_str(), FM_READ));
  CFMStorage target(Dir().c_str(), FM_READ);
  target = failing;
  EXPECT_FALSE(target.IsOpen());
  EXPECT_EQ(FILE_NOTFOUND_ERR, target.GetLastError());
  CFMStorage source(Dir("d").c_str(), FM_READ);
  target = source;
  EXPECT_EQ(Path("d") + "/", Name(target));
}

TEST_F(Storage, NamesThatDoNotFit) {
  std::filesystem::create_directory(Path("d"));
  CFMStorageExcp s(Dir("d").c_str(), FM_READ);
  const std::u16string full = Dir("d");
  StreamLog log;
  char16_t wide[4] = {u'#', u'#', u'#', u'#'};
  s.GetStorageName(wide, 4);
  EXPECT_EQ(full.substr(0, 3), std::u16string(wide));
  const auto lines = LinesOf(log, "..\\..\\FileManager\\CFMStorage");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("CFMStorageExcp::GetStorageName" + std::to_string(static_cast<int>(FILE_TOOLARGE_ERR)), lines[0]);
  EXPECT_EQ(FILE_TOOLARGE_ERR, CodeOf([&] { s.GetStorageName(wide, 0); }));
  EXPECT_EQ(FILE_TOOLARGE_ERR, CodeOf([&] { s.GetStorageName(static_cast<char16_t*>(nullptr), 8); }));
  EXPECT_EQ(FILE_TOOLARGE_ERR, CodeOf([&] { s.GetRelativeStorageName(u"x", wide, 0); }));
  CFMStorage plain(Dir("d").c_str(), FM_READ);
  char narrow[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(0u, plain.GetStorageName(narrow, 4));
  EXPECT_EQ(Path("d").substr(0, 3), std::string(narrow));
}

TEST_F(Storage, Utf8NamesComeBackAsTheyWent) {
  CFMStorageExcp s(Dir().c_str(), FM_READ);
  struct Case {
    int line;
    std::string name;  // UTF-8 bytes, as passed
  };
  const Case cases[] = {
      {__LINE__, "\xC1"},          // not UTF-8: U+ECC1 inside, the byte again outside
      {__LINE__, "\xEE\xB1\x81"},  // U+EC41 is an ordinary code point: three bytes
      {__LINE__, "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    char buf[512];
    s.GetRelativeStorageName(c.name.c_str(), buf, sizeof buf);
    EXPECT_EQ(Path("") + c.name + "/", std::string(buf));
  }
  // Inside, the byte that is not UTF-8 is U+ECC1.
  char16_t wide[512];
  s.GetRelativeStorageName(u"\xECC1", wide, 512);
  EXPECT_EQ(Dir() + u"\xECC1/", std::u16string(wide));
}

// The plain storage with its last error in view.
struct PeekStorage : CFMStorage {
  const char* Message() const { return m_ErrObj.get_m_Str(); }
};

TEST_F(Storage, PlainFormCodesAndLastError) {
  PeekStorage s;
  bool open = true;
  EXPECT_EQ(0u, s.IsOpen(open));
  EXPECT_FALSE(open);
  uint16_t type = 0;
  EXPECT_EQ(FILE_ACCESS_ERR, s.GetStorageType(type));
  EXPECT_EQ(FILE_NOTFOUND_ERR, s.Open(Dir("none").c_str(), FM_READ));
  EXPECT_EQ(FILE_ACCESS_ERR, s.GetLastError());  // the first error wins
  EXPECT_EQ(0u, s.GetLastError());               // and is cleared once read
  // Anything that is not a CFMError becomes the operation's default code.
  EXPECT_EQ(FILE_OPEN_ERR, s.Open(static_cast<const char*>(nullptr), FM_READ));
  EXPECT_STREQ("CFMStorage::Open", s.Message());
  EXPECT_EQ(FILE_OPEN_ERR, s.GetLastError());
  // The enumeration and existence tests return their code without keeping it.
  char16_t name[64];
  bool found = true;
  bool exists = true;
  EXPECT_EQ(FILE_ACCESS_ERR, s.EnumFirstElement(u"*", name, 64, type, found));
  EXPECT_EQ(FILE_ACCESS_ERR, s.EnumNextElement(name, 64, type, found));
  EXPECT_EQ(FILE_ACCESS_ERR, s.IsExistingElement(u"x", exists));
  EXPECT_EQ(0u, s.GetLastError());
  // A bare code from a UTF-8 form is not a CFMError: it is kept as the default.
  EXPECT_EQ(FILE_IO_ERR, s.IsExistingElement(static_cast<const char*>(nullptr), exists));
  EXPECT_EQ(FILE_IO_ERR, s.GetLastError());
  IPropertySetStorage* props = reinterpret_cast<IPropertySetStorage*>(&s);
  EXPECT_EQ(0u, s.GetIPropertySetStorage(props));
  EXPECT_EQ(nullptr, props);

  std::filesystem::create_directory(Path("d"));
  EXPECT_EQ(0u, s.Open(Dir().c_str(), FM_RDWR));
  CFMStream stream;
  EXPECT_EQ(0u, s.CreateStream("f", kRw, stream));
  EXPECT_TRUE(stream.IsOpen());
  CFMStream missing;
  EXPECT_EQ(FILE_NOTFOUND_ERR, s.OpenStream(u"none", FM_READ, missing));
  CFMStorage sub;
  EXPECT_EQ(0u, s.OpenStorage(u"d", FM_READ, sub));
  EXPECT_EQ(FILE_ALREADYEXIST_ERR, s.CreateStorage("d", FM_READ, sub));
  EXPECT_EQ(FILE_NOTFOUND_ERR, s.GetLastError());
  EXPECT_EQ(0u, s.Commit());
  EXPECT_EQ(0u, s.Revert());
  EXPECT_EQ(0u, s.GetStorageType(type));
  EXPECT_EQ(33u, type);
  EXPECT_EQ(FILE_ACCESS_ERR, s.RenameElement(u"f", u"g"));  // the stream holds it open
  EXPECT_EQ(0u, stream.Close());
  EXPECT_EQ(0u, s.RenameElement(u"f", u"g"));
  EXPECT_EQ(0u, s.MoveElementTo("g", s, "h"));
  EXPECT_TRUE(Exists("h"));
  CFMStorage parent;
  EXPECT_EQ(0u, sub.GetParentStorage(parent));
  EXPECT_TRUE(parent.IsOpen());
  EXPECT_EQ(0u, s.Close());
  EXPECT_EQ(FILE_ACCESS_ERR, s.GetLastError());
  EXPECT_EQ(0u, s.GetLastError());
}

TEST_F(Storage, TraceLines) {
  std::filesystem::create_directory(Path("d"));
  StreamLog log;
  {
    CFMStorageExcp s(Dir("d").c_str(), FM_RDWR);
    CFMStreamExcp f;
    s.CreateStream(u"f", FM_RDWR, f);
    f.Close();
    uint16_t type = 0;
    s.GetStorageType(type);
    s.RenameElement(u"f", u"g");
  }
  const std::string name = Path("d") + "/";
  EXPECT_EQ((std::vector<std::string>{"CFMStorage::Open \t<<" + name + ">>, mode: FM_RDWR,",
                                      "CFMStorage::CreateStream : f, mode: FM_RDWR,",
                                      "CFMStorage::GetStorageType : 33", "CFMStorage::RenameElement : f --> g",
                                      "CFMStorage::Close \t<<" + name + ">>"}),
            LinesOf(log, "..\\..\\FileManager\\CFMStorage"));
}

TEST_F(Storage, NamedStreamsOpenAndCloseOnDemand) {
  Make("n", "named");
  const std::string relative = std::filesystem::relative(Path("n")).string();
  CFMNamedStream s(relative.c_str(), FM_RDWR | FM_SHARE_EXCLUSIVE);
  EXPECT_FALSE(s.IsOpen());
  char16_t name[512];
  ASSERT_EQ(0u, s.GetStreamName(name, 512));  // the path as given, also while closed
  EXPECT_EQ(std::u16string(relative.begin(), relative.end()), std::u16string(name));
  char narrow[512];
  ASSERT_EQ(0u, s.GetStreamName(narrow, 512));
  EXPECT_EQ(relative, narrow);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(0u, s.Open(0u, 0u));  // the saved mode and the flags word of construction
    ASSERT_TRUE(s.IsOpen());
    char buf[8] = {};
    uint32_t n = 0;
    EXPECT_EQ(0u, s.Read(buf, 5, 0, n));
    EXPECT_EQ("named", std::string(buf, n));
    // Its handle carries the full path, so the share rules see it.
    CFMStream other;
    EXPECT_EQ(FILE_SHARE_ERR, other.Open(WPath("n").c_str(), FM_READ));
    EXPECT_EQ(0u, s.Close());
    EXPECT_FALSE(s.IsOpen());
  }
  EXPECT_EQ(0u, s.Open(FM_READ, 0u));  // a new mode is saved
  uint32_t n = 0;
  EXPECT_EQ(FILE_ACCESS_ERR, s.Write("x", 1, n));
  EXPECT_EQ(0u, s.GetStreamName(name, 0));
  EXPECT_EQ(FILE_IO_ERR, s.GetStreamName(static_cast<char16_t*>(nullptr), 8));
  CFMNamedStream none(static_cast<const char*>(nullptr), FM_READ);
  EXPECT_EQ(FILE_OPEN_ERR, none.Open(0u, 0u));
  // A "?number" path is the clone of that stream, open at once.
  CFMStreamExcp source(WPath("n").c_str(), FM_READ | FM_SHARE_DENY_NONE);
  source.Seek(2, 0);
  const std::string number = "?" + std::to_string(source.GetStreamNumber());
  CFMNamedStream clone(number.c_str(), 0);
  ASSERT_TRUE(clone.IsOpen());
  uint64_t pos = 0;
  EXPECT_EQ(0u, clone.Tell(pos));
  EXPECT_EQ(2u, pos);
}

TEST_F(Storage, CompoundStorages) {
  const std::u16string file = WPath("c.cmp");
  constexpr uint32_t kEx = FM_RDWR | FM_SHARE_EXCLUSIVE;
  auto root = std::make_unique<CFMStorageExcp>((file + u"|").c_str(), kEx | FM_CREATE);
  uint16_t type = 0;
  root->GetStorageType(type);
  EXPECT_EQ(34u, type);
  CFMStorageExcp s1;
  root->CreateStorage(u"s1", kRw, s1);
  s1.GetStorageType(type);
  EXPECT_EQ(34u, type);
  EXPECT_EQ(Path("c.cmp") + "|s1|", Name(s1));
  char16_t rel[512];
  s1.GetRelativeStorageName(u"x", rel, 512);
  EXPECT_EQ(file + u"|s1|x|", std::u16string(rel));
  // The child holds the storage above it on its own: it outlives its opener.
  root.reset();
  CFMStreamExcp doc;
  s1.CreateStream(u"doc", kRw, doc);
  uint32_t streamType = 0;
  doc.GetStreamType(streamType);
  EXPECT_EQ(18u, streamType);
  EXPECT_EQ(5u, doc.Write("hello", 5));
  CFMStorageExcp holder;
  doc.GetStorage(holder);
  EXPECT_EQ(Path("c.cmp") + "|s1|", Name(holder));
  holder.Close();
  doc.Close();
  CFMStorageExcp inner;
  s1.CreateStorage(u"inner", kEx, inner);
  inner.Close();
  std::vector<std::pair<std::string, uint16_t>> seen;
  char name[64];
  bool found = false;
  for (s1.EnumFirstElement("*", name, sizeof name, type, found); found; s1.EnumNextElement(name, sizeof name, type, found))
    seen.emplace_back(name, type);
  EXPECT_EQ((std::vector<std::pair<std::string, uint16_t>>{{"doc", 18}, {"inner", 34}}), seen);
  EXPECT_EQ(nullptr, s1.GetIPropertySetStorage());  // the engine keeps no property sets

  // Between a folder and a compound storage only single streams are copied.
  Make("f", "plain");
  CFMStorageExcp dir(Dir().c_str(), FM_RDWR);
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { dir.MoveElementTo(u"f", s1, u"f"); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { s1.MoveElementTo(u"doc", dir, u"doc"); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { s1.CopyTo(dir); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { dir.CopyTo(s1); }));
  EXPECT_EQ("plain", Content("f"));
  dir.CopyElementTo(u"f", s1, u"copied");
  s1.CopyElementTo(u"doc", dir, u"doc.out");
  EXPECT_EQ("hello", Content("doc.out"));
  s1.Close();
  CFMStreamExcp back((file + u"|s1|copied").c_str(), FM_READ | FM_SHARE_EXCLUSIVE);
  EXPECT_EQ("plain", ReadAll(back));
  EXPECT_EQ(nullptr, dir.GetIPropertySetStorage());
}

// A caller's stream that cannot go back to its start: a seek to 0 lands where
// the stream already is.
class ForwardStream final : public IStream {
 public:
  explicit ForwardStream(std::string data) : m_data(std::move(data)) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return ++m_refs; }
  uint32_t Release() override { return --m_refs; }
  HRESULT Read(void* pv, uint32_t cb, uint32_t* read) override {
    const size_t n = std::min<size_t>(cb, m_data.size() - m_pos);
    m_data.copy(static_cast<char*>(pv), n, m_pos);
    m_pos += n;
    if (read != nullptr) *read = static_cast<uint32_t>(n);
    return S_OK;
  }
  HRESULT Write(const void*, uint32_t, uint32_t*) override { return E_FAIL; }
  HRESULT Seek(int64_t, uint32_t, uint64_t* position) override {
    if (position != nullptr) *position = m_pos;
    return S_OK;
  }
  HRESULT SetSize(uint64_t) override { return E_FAIL; }
  HRESULT CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) override { return E_FAIL; }
  HRESULT Commit(uint32_t) override { return S_OK; }
  HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return E_FAIL; }
  HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return E_FAIL; }
  HRESULT Stat(STATSTG*, uint32_t) override { return E_FAIL; }
  HRESULT Clone(IStream**) override { return E_FAIL; }

  uint32_t m_refs = 1;
  std::string m_data;
  size_t m_pos = 3;  // already read up to here
};

TEST_F(Storage, AttachedCallerStreams) {
  IStorage* root = nullptr;
  ASSERT_EQ(S_OK, vek::platform::stg_create_docfile(WPath("a.cmp").c_str(),
                                                    STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, &root));
  IStream* stream = nullptr;
  ASSERT_EQ(S_OK, root->CreateStream(u"s", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, &stream));
  uint32_t written = 0;
  ASSERT_EQ(S_OK, stream->Write("attached", 8, &written));
  EXPECT_EQ(2u, stream->AddRef());  // one reference for the test, one handed over
  {
    CFMStreamExcp s;
    ASSERT_EQ(0u, s.Attach(stream));
    EXPECT_EQ("attached", ReadAll(s));
    EXPECT_EQ(1u, s.Write("!", 1, 8));
  }
  // Closing gave the handed-over reference back, once.
  EXPECT_EQ(0u, stream->Release());
  root->Release();

  ForwardStream forward("abcdef");
  size_t before = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    (void)e;
    ++before;
  }
  {
    CFMStreamExcp s;
    ASSERT_EQ(0u, s.Attach(&forward));
    EXPECT_EQ(0u, forward.m_refs);  // the copy is made: the caller's stream is let go
    EXPECT_EQ("def", ReadAll(s));
    EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { s.Write("x", 1); }));  // the copy is read-only
  }
  size_t after = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    (void)e;
    ++after;
  }
  EXPECT_EQ(before, after);  // the temporary copy went with the stream
}

}  // namespace
