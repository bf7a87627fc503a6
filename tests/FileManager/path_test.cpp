// Path parsing, part chains, rendering, resolution of relative paths and full
// paths, as tables of cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "FileManager/CPath.h"
#include "platform/FileName.h"

namespace {

// Runs tables of paths through CPath and compares the results, then checks the part chain and the
// node ownership beneath it. Constructing a CPath splits the text into fields; rendering, parent
// and relative resolution work out "." and ".." and write into a string passed by the caller.
// GetFullPath differs in that it also replaces the path's own text. Each row carries its source
// line for the failure trace, and U8 makes the UTF-16 results readable in failure messages.
std::string U8(const std::u16string& s) { return vek::platform::os_name(s); }

// Expected fields of one parsed path. In these rows kind is a sum: 1 for a plain file path, 2 for
// a file with storages behind a bar, 4 for a "*" path, plus 16 if the path ends in a name or
// extension and 32 if it does not. A "?" path has kind 0 and only its number is filled.
struct ParseCase {
  int line;
  const char16_t* path;
  const char16_t* root;
  const char16_t* folder;
  const char16_t* name;
  const char16_t* ext;
  const char16_t* storages;
  const char16_t* stream;
  const char16_t* streamExt;
  int32_t number;
  uint32_t kind;
};

// The first bar after the file ends the file part and the last one starts the stream, so
// "a.cmp|s1|s2|doc.txt" gives storages "|s1|s2|" and stream "doc". A bar at the very front is the
// root instead. Extensions start at the last dot: "doc.tar.gz" splits into "doc.tar" and ".gz".
// Numbers after "?" skip leading blanks, stop at the first non-digit and are clamped to the 32-bit
// range.
const ParseCase kParse[] = {
    {__LINE__, u"/data/a.cmp|s1|s2|doc.txt", u"", u"/data/", u"a", u".cmp", u"|s1|s2|", u"doc", u".txt", 0, 2 + 16},
    {__LINE__, u"/data/", u"", u"/data/", u"", u"", u"", u"", u"", 0, 1 + 32},
    {__LINE__, u"", u"", u"", u"", u"", u"", u"", u"", 0, 1 + 32},
    {__LINE__, u"/x.cmp|", u"", u"/", u"x", u".cmp", u"|", u"", u"", 0, 2 + 32},
    {__LINE__, u"|/a/f.cmp|s", u"|", u"/a/", u"f", u".cmp", u"|", u"s", u"", 0, 2 + 16},
    {__LINE__, u"doc.tar.gz", u"", u"", u"doc.tar", u".gz", u"", u"", u"", 0, 1 + 16},
    {__LINE__, u"/a/b.cmp|s|doc.tar.gz", u"", u"/a/", u"b", u".cmp", u"|s|", u"doc.tar", u".gz", 0, 2 + 16},
    {__LINE__, u"/a/b.cmp|s|plain", u"", u"/a/", u"b", u".cmp", u"|s|", u"plain", u"", 0, 2 + 16},
    // '\' separates as '/' does; "C:" and "//server" are ordinary names here.
    {__LINE__, u"C:\\data\\a.txt", u"", u"C:\\data\\", u"a", u".txt", u"", u"", u"", 0, 1 + 16},
    {__LINE__, u"//srv/share/f.txt", u"", u"//srv/share/", u"f", u".txt", u"", u"", u"", 0, 1 + 16},
    // A name that is only an extension still names a file.
    {__LINE__, u"/home/u/.profile", u"", u"/home/u/", u"", u".profile", u"", u"", u"", 0, 1 + 16},
    {__LINE__, u"*buffer", u"*", u"", u"", u"", u"", u"buffer", u"", 0, 4 + 16},
    {__LINE__, u"*", u"*", u"", u"", u"", u"", u"", u"", 0, 4 + 32},
    {__LINE__, u"*buf|x|y.z", u"*", u"", u"", u"", u"buf|x|", u"y", u".z", 0, 4 + 16},
    {__LINE__, u"?123", u"?", u"", u"", u"", u"", u"", u"", 123, 0},
    {__LINE__, u"?abc", u"?", u"", u"", u"", u"", u"", u"", 0, 0},
    {__LINE__, u"? \t-42x", u"?", u"", u"", u"", u"", u"", u"", -42, 0},
    {__LINE__, u"?99999999999", u"?", u"", u"", u"", u"", u"", u"", INT32_MAX, 0},
};

TEST(FMPath, Parse) {
  for (const ParseCase& c : kParse) {
    SCOPED_TRACE(c.line);
    CPath p(c.path);
    EXPECT_EQ(c.root, p.Root());
    // Empty for every row, "C:\data\a.txt" included, whose "C:" stays in the folder.
    EXPECT_EQ(u"", p.Drive());
    EXPECT_EQ(c.folder, p.Folder());
    EXPECT_EQ(c.name, p.FileName());
    EXPECT_EQ(c.ext, p.Extension());
    EXPECT_EQ(c.storages, p.Storages());
    EXPECT_EQ(c.stream, p.StreamName());
    EXPECT_EQ(c.streamExt, p.StreamExtension());
    EXPECT_EQ(c.number, p.Number());
    EXPECT_EQ(c.kind, p.Kind());
  }
}

struct RenderCase {
  int line;
  const char16_t* path;
  const char16_t* rendered;
  const char16_t* parent;
};

// A ".." removes the part before it and is kept when a relative path has nothing left to remove:
// in "a/../../b/" the first one takes away "a", the second stays, giving "../b/". Between bars it
// leaves a storage in the same way.
const RenderCase kRender[] = {
    {__LINE__, u"/data/a.cmp|s1|doc.txt", u"/data/a.cmp|s1|doc.txt", u"/data/a.cmp|s1|"},
    {__LINE__, u"/a/../b/", u"/b/", u"/"},
    {__LINE__, u"/../b/", u"/b/", u"/"},  // ".." at the file-system root stays there
    {__LINE__, u"/a/./b//c.txt", u"/a/b/c.txt", u"/a/b/"},
    {__LINE__, u"../b/", u"../b/", u"../"},
    {__LINE__, u"a/../../b/", u"../b/", u"../"},
    {__LINE__, u"/d/a.cmp|s1|..|doc", u"/d/a.cmp|doc", u"/d/a.cmp|"},
    {__LINE__, u"\\d\\x.txt", u"/d/x.txt", u"/d/"},
    {__LINE__, u"*mem|x", u"*mem|x", u"*mem|"},
};

TEST(FMPath, RenderAndParent) {
  for (const RenderCase& c : kRender) {
    SCOPED_TRACE(c.line);
    CPath p(c.path);
    std::u16string out;
    p.GetPathString(out);
    EXPECT_EQ(c.rendered, out) << U8(out);
    // The string still holds the rendered path here, so the parent must replace it.
    p.GetParentPath(out);
    EXPECT_EQ(c.parent, out) << U8(out);
  }
}

TEST(FMPath, DotDotReplacesTheFolderItLeft) {
  CPath p(u"/a/../b/");
  p.BuildParts();
  // A drive part sits below the root even though this path names no drive, so the first folder is
  // the grandchild of the root.
  const CPathPart* drive = p.RootPart()->Child();
  ASSERT_NE(nullptr, drive);
  EXPECT_EQ(CPathPart::kDrive, drive->PartKind());
  const CPathPart* b = drive->Child();
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(u"b", b->Name());
  EXPECT_EQ(nullptr, b->Child());
  EXPECT_EQ(b, p.CurrentPart());
}

struct ResolveCase {
  int line;
  const char16_t* base;
  const char16_t* relative;
  const char16_t* want;
};

// The last name of the base is dropped before the relative path is applied. For "/d/a.cmp|s|doc"
// with "../../x.txt", "doc" goes first, then one ".." leaves storage "s" and the next leaves
// "a.cmp", giving "/d/x.txt". A "*" base ignores the relative path.
const ResolveCase kResolve[] = {
    {__LINE__, u"/d/x.txt", u"../y.txt", u"/y.txt"},
    {__LINE__, u"/d/x.txt", u"../../y.txt", u"/y.txt"},
    {__LINE__, u"/d/x.txt", u"sub\\y.txt", u"/d/sub/y.txt"},
    {__LINE__, u"/d/", u"x", u"/d/x"},
    {__LINE__, u"/d/a.cmp|s|doc", u"other", u"/d/a.cmp|s|other"},
    {__LINE__, u"/d/a.cmp|s|doc", u"..|t.txt", u"/d/a.cmp|t.txt"},
    {__LINE__, u"/d/a.cmp|s|doc", u"../../x.txt", u"/d/x.txt"},
    {__LINE__, u"a.txt", u"b.txt", u"b.txt"},
    {__LINE__, u"*mem", u"x", u"*mem"},
};

TEST(FMPath, ResolveRelative) {
  for (const ResolveCase& c : kResolve) {
    SCOPED_TRACE(c.line);
    CPath p(c.base);
    std::u16string out;
    p.ResolveRelative(c.relative, out);
    EXPECT_EQ(c.want, out) << U8(out);
  }
}

TEST(FMPath, FullPaths) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // The expected values of relative rows depend on where the test runs, so they are built from the
  // current directory.
  const std::u16string here = vek::platform::utf16_from_os_name(cwd);
  const struct {
    int line;
    const char16_t* path;
    std::u16string want;
  } cases[] = {
      {__LINE__, u"a.txt", here + u"/a.txt"},
      {__LINE__, u"/a/./b/../c.txt", u"/a/c.txt"},
      {__LINE__, u"rel\\a.cmp|s1|..|doc", here + u"/rel/a.cmp|s1|..|doc"},  // the tail stays as it is
      {__LINE__, u"|rel/x", u"|" + here + u"/rel/x"},
      {__LINE__, u"/d/", u"/d/"},
      {__LINE__, u"*mem", u"*mem"},
      {__LINE__, u"?5", u"?5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CPath p(c.path);
    // Taken before GetFullPath rewrites the text, to show that the kind survives the change.
    const uint32_t kind = p.Kind();
    std::u16string out;
    p.GetFullPath(out);
    EXPECT_EQ(c.want, out) << U8(out);
    EXPECT_EQ(c.want, p.Text());
    EXPECT_EQ(kind, p.Kind());  // never parsed again
  }
}

TEST(FMPath, NodesDeleteAReplacedChild) {
  // Static because a member function of a local struct cannot use an automatic variable of the
  // enclosing function.
  static int deleted = 0;
  struct Counted : CFMNode {
    ~Counted() override { ++deleted; }
  };
  CFMNode parent;
  auto* first = new Counted;
  parent.AddChild(CKey(u"k"), first);
  EXPECT_EQ(&parent, first->GetParent());
  auto* second = new Counted;
  // The same key again: the parent deletes the node it held, so the first pointer must not be used
  // after this call.
  parent.AddChild(CKey(u"k"), second);
  EXPECT_EQ(1, deleted);
  EXPECT_EQ(second, parent.FindChild(CKey(u"k")));
  EXPECT_EQ(nullptr, parent.FindChild(CKey(u"other")));
  // The test deletes the replacement itself, after the count was checked, since this raises the
  // counter too.
  delete second;
}

}  // namespace
