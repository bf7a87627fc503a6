// Object and graphics dumps: the text and binary forms against golden files,
// dump file names and their safety, the interfaces, and the manager's part.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LogDump.h"
#include "LogTestUtil.h"
#include "logman/Dump.h"
#include "logman/DumpFile.h"

using logtest::ReadFile;
using vek::log::CDump;
using vek::log::dump_calls;

namespace fs = std::filesystem;

namespace {

// The first three definitions differ where the tests need it: tree sets nothing but its name and
// so shows the defaults, bin asks for the binary form, and shapes is inactive with layers 3 and 4.
// The last three names hold a path separator and must be refused. The C++ literal "a\\b" puts a
// single backslash into the configuration.
const char kConfig[] =
    "logfilename = test.log\n"
    "messageformat = message crnl\n"
    "begin_dumpdef name = tree end_dumpdef\n"
    "begin_dumpdef name = bin filetype = binary state = active end_dumpdef\n"
    "begin_grdumpdef name = shapes activelayers = 3 4 state = inactive end_grdumpdef\n"
    "begin_dumpdef name = \"../up\" end_dumpdef\n"
    "begin_dumpdef name = \"a\\b\" end_dumpdef\n"
    "begin_grdumpdef name = \"x/y\" end_grdumpdef\n";

// Just the time of day is set by the tests; the date fields stay zero because the expected file
// names carry hour, minute and second alone.
struct tm g_time = {};
bool FakeTime(struct tm* out) noexcept {
  *out = g_time;
  return true;
}
// SetUp fills this with a trailing slash, because file names are appended to it directly.
std::string g_folder;
std::string FakeFolder() { return g_folder; }
// Reports a short write without touching the disk, which gives WriteDump a failure it has to pass
// on to its caller.
vek::platform::PrivateWrite ShortWrite(const char*, const void*, size_t) noexcept {
  return vek::platform::PrivateWrite::kShort;
}
std::string NoFolder() { return std::string(); }

// VEK_GOLDEN_DIR has to be a string literal, since it is joined to the slash by literal
// concatenation at compile time.
std::string Golden(const char* name) { return ReadFile(std::string(VEK_GOLDEN_DIR "/") + name); }

// Decides the middle part of the dump file names: 13, 4, 5 gives 130405, and 0, 0, 9 gives 000009
// with the zeros kept.
void SetTime(int hour, int minute, int second) {
  g_time.tm_hour = hour;
  g_time.tm_min = minute;
  g_time.tm_sec = second;
}

// Loads kConfig into a manager and redirects the process-wide dump_calls() to a private folder and
// a fixed clock, so that file names are predictable. Dumps made through Obj and Gr are owned by
// m_dumps and released in TearDown. A test that takes a further reference must either release it
// itself or push it there.
class DumpTest : public logtest::ManagerFixture {
 protected:
  void SetUp() override {
    Load(kConfig);
    // A folder of its own per test, removed again at the end.
    m_folder = fs::current_path() /
               (std::string("dumps_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directory(m_folder);
    g_folder = m_folder.string() + "/";
    SetTime(13, 4, 5);
    dump_calls().folder = &FakeFolder;
    dump_calls().local_time = &FakeTime;
  }
  void TearDown() override {
    // The references go back before the base class tears down its part.
    for (IUnknown* dump : m_dumps) dump->Release();
    // The call table is global, so without this reset a later test in the same process would still
    // see the fake clock, folder or write function.
    dump_calls() = vek::log::default_dump_calls();
    ManagerFixture::TearDown();
    fs::remove_all(m_folder);
  }
  // Uses EXPECT because an ASSERT cannot return from a function with a result. On failure the test
  // goes on with a null pointer, so a caller that cannot count on success has to check it.
  IObjDump* Obj(const char* name) {
    IObjDump* dump = nullptr;
    EXPECT_EQ(S_OK, m_manager->CreateObjDump(name, &dump));
    if (dump != nullptr) m_dumps.push_back(dump);
    return dump;
  }
  IGrDump* Gr(const char* name) {
    IGrDump* dump = nullptr;
    EXPECT_EQ(S_OK, m_manager->CreateGrDump(name, &dump));
    if (dump != nullptr) m_dumps.push_back(dump);
    return dump;
  }
  // Names of the files in the dump folder, sorted.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(g_folder))
      names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, and the tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string DumpFile(const std::string& name) { return ReadFile(g_folder + name); }

  std::vector<IUnknown*> m_dumps;
  // Kept apart from g_folder, which WriteFailures points at a missing directory; TearDown still
  // removes the right one.
  fs::path m_folder;
};

// The tree of the golden files (see golden/make_golden.py).
void BuildGoldenTree(IObjDump* d) {
  // Twenty bytes fill one text row of 16 and leave 4 for a second, short row. The values mix
  // control codes, printable characters, 0x7F and bytes from 0x80 up, so the character column
  // meets both sorts.
  const unsigned char blob[20] = {0x00, 0x14, 0x15, 0x41, 0x7F, 0xFD, 0xFE, 0xFF, 0x0A, 0x20,
                                  0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x80, 0x90, 0xA0, 0x10};
  // A failed ASSERT here leaves this helper alone, not the calling test, which would go on to
  // write whatever was built.
  ASSERT_EQ(S_OK, d->BeginDump("doc"));
  EXPECT_EQ(S_OK, d->AddString("title", "Q's & \"x\""));
  EXPECT_EQ(S_OK, d->AddInt("n", -42));
  EXPECT_EQ(S_OK, d->AddDouble("pi", 3.14159));
  EXPECT_EQ(S_OK, d->AddChar("c", 'Z'));
  EXPECT_EQ(S_OK, d->AddWChar("w", u'\u00e9'));
  EXPECT_EQ(S_OK, d->AddWString("ws", u"h\u00e9\u20ac"));
  EXPECT_EQ(S_OK, d->AddBool("yes", true));
  EXPECT_EQ(S_OK, d->AddBool("no", false));
  EXPECT_EQ(S_OK, d->AddBinary("blob", blob, sizeof(blob)));
  EXPECT_EQ(S_OK, d->BeginObject("page"));
  EXPECT_EQ(S_OK, d->AddInt("index", 1));
  EXPECT_EQ(S_OK, d->BeginObject("empty"));  // left out: nothing in it
  EXPECT_EQ(S_OK, d->EndObject());
  EXPECT_EQ(S_OK, d->BeginObject("line"));
  EXPECT_EQ(S_OK, d->AddString("text", "hello"));
  EXPECT_EQ(S_OK, d->EndObject());
  EXPECT_EQ(S_OK, d->EndObject());
  EXPECT_EQ(S_OK, d->BeginObject("hollow"));  // kept: it has a child, if an empty one
  EXPECT_EQ(S_OK, d->BeginObject("inner"));
  EXPECT_EQ(S_OK, d->EndObject());
  EXPECT_EQ(S_OK, d->EndObject());
  EXPECT_EQ(S_OK, d->AddInt("tail", 7));  // properties come before the children
  // Every BeginObject above has been matched by now, so this extra EndObject has no parent to
  // return to and must fail without harming the tree.
  EXPECT_EQ(E_FAIL, d->EndObject());      // at the root
}

TEST_F(DumpTest, TreeInBothFormsMatchesTheGoldenFiles) {
  // The lookup ignores case, yet the file is named tree_130405_o.dat: the name comes from the
  // definition and not from the caller's spelling.
  IObjDump* text = Obj("TREE");
  ASSERT_NE(nullptr, text);
  BuildGoldenTree(text);
  EXPECT_EQ(S_OK, text->WriteDump());
  IObjDump* binary = Obj("bin");
  ASSERT_NE(nullptr, binary);
  BuildGoldenTree(binary);
  EXPECT_EQ(S_OK, binary->WriteDump());
  EXPECT_EQ((std::vector<std::string>{"bin_130405_o.dat", "tree_130405_o.dat"}), Files());
  std::string golden = Golden("tree_text.dat");
  // rfind with position 0 is a prefix test. It makes sure the golden file really has the header of
  // its form before the contents are compared.
  ASSERT_EQ(0u, golden.rfind("DUMP1.0\n", 0));
  EXPECT_EQ(golden, DumpFile("tree_130405_o.dat"));
  golden = Golden("tree_binary.dat");
  // The length 8 is given because the binary header ends in a zero byte, which a plain C string
  // would drop.
  ASSERT_EQ(0u, golden.rfind(std::string("DUMP1.0\0", 8), 0));
  EXPECT_EQ(golden, DumpFile("bin_130405_o.dat"));
}

TEST_F(DumpTest, OneIntPropertyInBothForms) {
  IObjDump* text = Obj("tree");
  // This replaces the root that the manager began under the definition's name, so the output shows
  // 'doc' and no trace of 'tree'.
  ASSERT_EQ(S_OK, text->BeginDump("doc"));
  ASSERT_EQ(S_OK, text->AddInt("n", 5));
  ASSERT_EQ(S_OK, text->WriteDump());
  EXPECT_EQ("DUMP1.0\n\nBEGIN OBJECT 'doc'\nProperties:\n- n: '5'\nEND OBJECT 'doc'\n",
            DumpFile("tree_130405_o.dat"));

  IObjDump* binary = Obj("bin");
  ASSERT_EQ(S_OK, binary->BeginDump("doc"));
  ASSERT_EQ(S_OK, binary->AddInt("n", 5));
  ASSERT_EQ(S_OK, binary->WriteDump());
  // After the 8-byte header, each record starts with the file offset of its own end, as a
  // little-endian 32-bit number. The root's record starts at 8 and takes 4 + 4 + 3 bytes, so it
  // holds 19; the next ones end at 28, 40 and 48, the last being the file size. Names are stored
  // without a terminator.
  const unsigned char want[48] = {'D', 'U', 'M', 'P', '1', '.', '0', 0, 19, 0, 0, 0,   1,  0, 0, 0,
                                  'd', 'o', 'c', 28,  0,   0,   0,   2, 0,  0, 0, 'n', 40, 0, 0, 0,
                                  4,   0,   0,   0,   5,   0,   0,   0, 48, 0, 0, 0,   7,  0, 0, 0};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(want), sizeof(want)), DumpFile("bin_130405_o.dat"));
}

// An empty root is left out like any empty object, and the header goes with it. The call still
// succeeds and creates a file of zero bytes, unlike a dump with no tree and no graphics, which
// fails and creates none.
TEST_F(DumpTest, AnEmptyRootWritesAnEmptyFile) {
  IObjDump* text = Obj("tree");  // the manager began a root named as asked
  IObjDump* binary = Obj("bin");
  EXPECT_EQ(S_OK, text->WriteDump());
  EXPECT_EQ(S_OK, binary->WriteDump());
  EXPECT_EQ((std::vector<std::string>{"bin_130405_o.dat", "tree_130405_o.dat"}), Files());
  EXPECT_EQ("", DumpFile("tree_130405_o.dat"));
  EXPECT_EQ("", DumpFile("bin_130405_o.dat"));
}

// Accepted and refused calls are mixed on purpose. The final comparison covers the whole file, so
// a refused call that left a record behind would show up there. The name given to BeginDump does
// not reach the file name, which still comes from the definition.
TEST_F(DumpTest, GraphicsMatchTheGoldenFile) {
  IGrDump* g = Gr("shapes");
  ASSERT_NE(nullptr, g);
  const unsigned char pixels[6] = {0xFF, 0xC0, 0x81, 0x40, 0x00, 0x3F};
  EXPECT_EQ(S_OK, g->BeginDump("ignored"));
  EXPECT_EQ(S_OK, g->SetAttrA(3));
  EXPECT_EQ(S_OK, g->SetAttrB(9));
  EXPECT_EQ(S_OK, g->AddShape1(1, 2, 3, 4));
  // 32 is the highest value accepted, so 33 tests the first one past the limit.
  EXPECT_EQ(E_FAIL, g->SetAttrA(33));
  EXPECT_EQ(S_OK, g->SetAttrA(32));
  EXPECT_EQ(S_OK, g->AddShape2(5, 6, 7, 8));
  EXPECT_EQ(S_OK, g->AddText(10, 20, "label"));
  EXPECT_EQ(S_OK, g->Spare6());
  EXPECT_EQ(S_OK, g->Spare7());
  EXPECT_EQ(S_OK, g->Spare12());
  EXPECT_EQ(S_OK, g->AddImage(30, 40, 99, 98, 1, 10, 3, pixels));  // images carry no attributes
  EXPECT_EQ(S_OK, g->SetAttrB(0xFFFFFFFFu));
  EXPECT_EQ(S_OK, g->AddText(0, 0, ""));
  EXPECT_EQ(E_FAIL, g->AddText(0, 0, nullptr));
  EXPECT_EQ(E_FAIL, g->AddImage(0, 0, 0, 0, 8, 2, 2, nullptr));
  // The product of the three sizes is close to 2^96 and overflows even 64-bit arithmetic. The size
  // has to be refused before anything is read, as pixels holds just 6 bytes.
  EXPECT_EQ(E_FAIL, g->AddImage(0, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, pixels));  // too large
  EXPECT_EQ(S_OK, g->WriteDump());
  EXPECT_EQ((std::vector<std::string>{"shapes_130405_g.dat"}), Files());
  std::string golden = Golden("graphics.dat");
  ASSERT_EQ(0u, golden.rfind(std::string("DUMP1.0\0", 8), 0));
  EXPECT_EQ(golden, DumpFile("shapes_130405_g.dat"));
}

TEST_F(DumpTest, OneTextRecord) {
  IGrDump* g = Gr("shapes");
  ASSERT_EQ(S_OK, g->SetAttrA(3));
  ASSERT_EQ(S_OK, g->SetAttrB(9));
  ASSERT_EQ(S_OK, g->AddText(1, 2, "hi"));
  ASSERT_EQ(S_OK, g->WriteDump());
  // The numbers after the 8-byte header are little-endian and 32 bits wide. The position 1, 2 and
  // the 9 from SetAttrB can be picked out in order, followed by the text and its zero bytes.
  // Unlike the object form, no closing record follows.
  const unsigned char want[46] = {'D', 'U', 'M', 'P', '1', '.', '0', 0, 42,  0,   0, 0, 3, 0, 0, 0,
                                  1,   0,   0,   0,   2,   0,   0,   0, 0,   0,   0, 0, 0, 0, 0, 0,
                                  9,   0,   0,   0,   3,   0,   0,   0, 'h', 'i', 0, 0, 0, 0};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(want), sizeof(want)), DumpFile("shapes_130405_g.dat"));
}

// WriteDump neither closes nor clears the tree, so properties can be added between writes and each
// file holds everything so far. Had the second write appended, the header and the 's' property
// would appear twice in the file.
TEST_F(DumpTest, WritingAgainMakesANewFileAndReplacesOneOfTheSameSecond) {
  IObjDump* d = Obj("tree");
  ASSERT_EQ(S_OK, d->AddString("s", "abc"));
  ASSERT_EQ(S_OK, d->WriteDump());
  ASSERT_EQ(S_OK, d->AddString("t", "def"));
  ASSERT_EQ(S_OK, d->WriteDump());  // the same second: replaced, not appended
  std::string both = DumpFile("tree_130405_o.dat");
  EXPECT_EQ("DUMP1.0\n\nBEGIN OBJECT 'tree'\nProperties:\n- s: 'abc'\n- t: 'def'\nEND OBJECT 'tree'\n", both);
  SetTime(0, 0, 9);
  ASSERT_EQ(S_OK, d->WriteDump());  // what was added stays
  EXPECT_EQ((std::vector<std::string>{"tree_000009_o.dat", "tree_130405_o.dat"}), Files());
  EXPECT_EQ(both, DumpFile("tree_000009_o.dat"));
  struct stat st;
  ASSERT_EQ(0, ::stat((g_folder + "tree_000009_o.dat").c_str(), &st));
  // The dump is readable and writable by its owner alone.
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(DumpTest, AnObjectDumpWithoutATreeWritesItsGraphics) {
  IGrDump* g = Gr("tree");  // either kind of definition serves either call
  IObjDump* o = nullptr;
  // Creating the dump through CreateGrDump begins no root, which is what leaves this object side
  // without a tree. The query adds a reference, so the pointer goes into m_dumps as well.
  ASSERT_EQ(S_OK, g->QueryInterface(IID_IObjDump, reinterpret_cast<void**>(&o)));
  m_dumps.push_back(o);
  EXPECT_EQ(E_FAIL, o->WriteDump());  // nothing at all: no file
  EXPECT_TRUE(Files().empty());
  // Before BeginDump the tree calls fail.
  EXPECT_EQ(E_FAIL, o->AddInt("n", 1));
  EXPECT_EQ(E_FAIL, o->AddString("s", "x"));
  EXPECT_EQ(E_FAIL, o->BeginObject("x"));
  EXPECT_EQ(E_FAIL, o->EndObject());
  ASSERT_EQ(S_OK, g->AddShape1(1, 1, 2, 2));
  EXPECT_EQ(S_OK, o->WriteDump());
  EXPECT_EQ((std::vector<std::string>{"tree_130405_g.dat"}), Files());
  // Once a tree exists it is what is written.
  ASSERT_EQ(S_OK, o->BeginDump("root"));
  ASSERT_EQ(S_OK, o->AddBool("b", true));
  // The choice between tree and graphics does not depend on the interface used: the graphics side
  // writes the _o file here, and the older _g file stays as it was.
  ASSERT_EQ(S_OK, g->WriteDump());
  EXPECT_EQ((std::vector<std::string>{"tree_130405_g.dat", "tree_130405_o.dat"}), Files());
  EXPECT_EQ("DUMP1.0\n\nBEGIN OBJECT 'root'\nProperties:\n- b: 'TRUE '\nEND OBJECT 'root'\n",
            DumpFile("tree_130405_o.dat"));
}

TEST_F(DumpTest, BothInterfacesShareOneObjectAndOneCount) {
  IObjDump* o = Obj("tree");
  void* out = nullptr;
  ASSERT_EQ(S_OK, o->QueryInterface(IID_IGrDump, &out));
  IGrDump* g = static_cast<IGrDump*>(out);
  void* unknown = nullptr;
  ASSERT_EQ(S_OK, o->QueryInterface(IID_IUnknown, &unknown));
  // COM asks that a query for IUnknown give the same pointer whichever interface it is made
  // through, since callers compare these pointers to tell objects apart.
  EXPECT_EQ(static_cast<IUnknown*>(g), unknown);  // IUnknown is the graphics side
  void* again = nullptr;
  ASSERT_EQ(S_OK, g->QueryInterface(IID_IObjDump, &again));
  EXPECT_EQ(static_cast<void*>(o), again);
  EXPECT_EQ(5u, o->AddRef());  // creation, three queries, this one
  EXPECT_EQ(4u, g->Release());
  // These three releases match the three queries and bring the count from 4 to 1. The last
  // reference is the one in m_dumps, released by TearDown.
  g->Release();
  o->Release();
  static_cast<IUnknown*>(unknown)->Release();
  // A non-null start value shows that a failed query clears the output pointer.
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, o->QueryInterface(IID_ILogMan, &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(DumpTest, TheManagerCopiesTheDefinition) {
  IGrDump* g = Gr("SHAPES");
  ASSERT_NE(nullptr, g);
  // The cast goes down through the side class so that the compiler can adjust the pointer for that
  // base; a reinterpret_cast would keep the wrong address.
  auto* dump = static_cast<CDump*>(static_cast<vek::log::CGrDumpSide*>(g));
  EXPECT_EQ("shapes", dump->Name());
  // 2 is what the configuration's inactive becomes. It does not stop the dump from being created
  // or written, as the other tests with shapes show.
  EXPECT_EQ(2u, dump->State());
  EXPECT_EQ((1u << 3) | (1u << 4), dump->LayerMask());
  EXPECT_EQ(1u, dump->FileType());
  IObjDump* o = Obj("bin");
  dump = static_cast<CDump*>(static_cast<vek::log::CObjDumpSide*>(o));
  EXPECT_EQ(2u, dump->FileType());

  IObjDump* none = reinterpret_cast<IObjDump*>(1);
  EXPECT_EQ(E_FAIL, m_manager->CreateObjDump("unknown", &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_FAIL, m_manager->CreateObjDump(nullptr, &none));
  EXPECT_EQ(E_FAIL, m_manager->CreateGrDump("tree", nullptr));
}

TEST_F(DumpTest, NamesThatLeaveTheDumpFolderAreRefused) {
  for (const char* name : {"../up", "a\\b", "x/y"}) {
    SCOPED_TRACE(name);
    IObjDump* o = reinterpret_cast<IObjDump*>(1);
    EXPECT_EQ(E_FAIL, m_manager->CreateObjDump(name, &o));
    EXPECT_EQ(nullptr, o);
    IGrDump* g = reinterpret_cast<IGrDump*>(1);
    EXPECT_EQ(E_FAIL, m_manager->CreateGrDump(name, &g));
    EXPECT_EQ(nullptr, g);
  }
  // This is the log file named in kConfig, so the refusals are reported in the ordinary log.
  std::string log = ReadFile("test.log");
  EXPECT_NE(std::string::npos,
            log.find("<LOG_SYS> Dump definition refused, its name would leave the dump folder: ../up\n"));
  EXPECT_NE(std::string::npos, log.find("folder: x/y\n"));

  // A writer given such a name by other means writes nothing either.
  CDump* dump = new CDump();
  vek::log::DumpDefinition definition;
  definition.name = "../up";
  dump->SetDefinition(definition);
  // Gives the dump something to write. Without it WriteDump would fail for being empty and the
  // name check would go untested.
  ASSERT_EQ(S_OK, dump->AddShape1(1, 2, 3, 4));
  // Both interfaces declare WriteDump, so the cast picks one and avoids an ambiguous call.
  EXPECT_EQ(E_FAIL, static_cast<IObjDump*>(dump)->WriteDump());
  dump->Release();
  EXPECT_TRUE(Files().empty());
  // This is where "../up" would lead when joined to the dump folder, a place Files() does not look
  // at.
  EXPECT_FALSE(fs::exists(m_folder.parent_path() / "up_130405_g.dat"));
}

TEST_F(DumpTest, OnlyAPrivateRegularFileIsWritten) {
  IObjDump* d = Obj("tree");
  ASSERT_EQ(S_OK, d->AddInt("n", 1));
  // A link at the file's name is not followed; the dump quietly writes nothing.
  const std::string target = g_folder + "target";
  logtest::WriteFile(target, "keep");
  fs::create_symlink(target, g_folder + "tree_130405_o.dat");
  EXPECT_EQ(S_OK, d->WriteDump());
  EXPECT_EQ("keep", ReadFile(target));
  fs::remove(g_folder + "tree_130405_o.dat");
  // Nor does a FIFO block it.
  ASSERT_EQ(0, ::mkfifo((g_folder + "tree_130405_o.dat").c_str(), 0600));
  EXPECT_EQ(S_OK, d->WriteDump());
  EXPECT_TRUE(fs::is_fifo(g_folder + "tree_130405_o.dat"));
  fs::remove(g_folder + "tree_130405_o.dat");
  // A file of another user stays as it is (checked as root, who can make one).
  if (::geteuid() == 0) {
    logtest::WriteFile(g_folder + "tree_130405_o.dat", "theirs");
    // Changing the owner to another user needs root, hence the check above.
    ASSERT_EQ(0, ::chown((g_folder + "tree_130405_o.dat").c_str(), 65534, 65534));
    EXPECT_EQ(S_OK, d->WriteDump());
    EXPECT_EQ("theirs", DumpFile("tree_130405_o.dat"));
  }
}

// Two kinds of failure are told apart: a write that falls short returns E_FAIL, while a file that
// cannot be opened is passed over with S_OK.
TEST_F(DumpTest, WriteFailures) {
  IGrDump* g = Gr("shapes");
  ASSERT_EQ(S_OK, g->AddShape1(1, 2, 3, 4));
  dump_calls().write = &ShortWrite;
  EXPECT_EQ(E_FAIL, g->WriteDump());
  dump_calls().write = vek::log::default_dump_calls().write;
  // A folder that cannot be created in, or no folder at all: no file, and the
  // caller is not told.
  g_folder = (m_folder / "missing").string() + "/";
  EXPECT_EQ(S_OK, g->WriteDump());
  EXPECT_FALSE(fs::exists(g_folder));
  dump_calls().folder = &NoFolder;
  EXPECT_EQ(S_OK, g->WriteDump());
  // With an empty folder used as a prefix, the file would land in the current directory, so that
  // is where to look.
  EXPECT_FALSE(fs::exists("shapes_130405_g.dat"));
}

// Disable does not reach dumps: creating, filling and writing one all work while the manager is
// disabled.
TEST_F(DumpTest, DumpsIgnoreDisable) {
  ASSERT_EQ(S_OK, m_manager->Disable());
  IObjDump* d = Obj("tree");
  ASSERT_EQ(S_OK, d->AddChar("c", 'x'));
  EXPECT_EQ(S_OK, d->WriteDump());
  EXPECT_EQ(S_OK, m_manager->Enable());
  EXPECT_EQ("DUMP1.0\n\nBEGIN OBJECT 'tree'\nProperties:\n- c: 'x'\nEND OBJECT 'tree'\n",
            DumpFile("tree_130405_o.dat"));
}

// A failed LoadConfig leaves a manager that can still be called; it just has no definitions to
// find.
TEST(DumpWithoutConfiguration, NoDefinitionsNoDumps) {
  auto* manager = new vek::log::CLogManager();
  EXPECT_EQ(E_FAIL, manager->LoadConfig("./missing.ini"));
  IObjDump* o = reinterpret_cast<IObjDump*>(1);
  EXPECT_EQ(E_FAIL, manager->CreateObjDump("tree", &o));
  EXPECT_EQ(nullptr, o);
  manager->Release();
}

// Build renders into a string and touches no file, so this test needs neither the fixture nor the
// fake calls. A CDump made directly uses the text form.
TEST(DumpForms, BinaryPropertyInTextForm) {
  CDump* dump = new CDump();
  ASSERT_EQ(S_OK, static_cast<IObjDump*>(dump)->BeginDump("r"));
  unsigned char data[20];
  for (int i = 0; i < 20; ++i) data[i] = static_cast<unsigned char>('A' + i);
  ASSERT_EQ(S_OK, dump->AddBinary("b", data, 20));
  // A null pointer is accepted with size 0, but not with size 1 just below.
  ASSERT_EQ(S_OK, dump->AddBinary("none", nullptr, 0));
  EXPECT_EQ(E_FAIL, dump->AddBinary("bad", nullptr, 1));
  EXPECT_EQ(E_FAIL, dump->AddBinary("bad", data, -1));
  EXPECT_EQ(E_FAIL, dump->AddInt(nullptr, 1));
  std::string bytes;
  const char* suffix = nullptr;
  ASSERT_EQ(S_OK, dump->Build(bytes, &suffix));
  EXPECT_STREQ("_o", suffix);
  // The second row has 4 of 16 bytes, so 12 * 3 spaces stand in for the missing hex and 12 more
  // fill the character column. The hex digits are lower case and rows are padded at the end, which
  // differs from HexDumpText in the line assembly.
  const std::string want =
      "DUMP1.0\n\nBEGIN OBJECT 'r'\nProperties:\n- b: \n"
      "0000: 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 ABCDEFGHIJKLMNOP\n"
      "0010: 51 52 53 54 " +
      std::string(12 * 3, ' ') + "QRST" + std::string(12, ' ') +
      "\n"
      "- none: \n\n"
      "END OBJECT 'r'\n";
  EXPECT_EQ(want, bytes);
  dump->Release();
}

}  // namespace
