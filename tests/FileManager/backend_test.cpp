// The plain-file back-end: open modes and share modes, transfers, sizes, locks,
// clones, the open walk, copies and renames, access tests and the errno map.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "BackendUtil.h"
#include "Engine/Include/FMFlags.h"
#include "FMFixture.h"
#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CPath.h"
#include "StreamLog.h"
#include "platform/FileName.h"
#include "platform/Folders.h"

namespace {

// Drives the plain-file back-end directly and compares the code a call raises, the state its
// handle reports and the bytes on disk, which Content reads through a stream of its own. Written
// bytes may still sit in the handle's buffer, so tests commit or close before they look at the
// file. The fixture starts the file manager and gives a fresh folder, StreamLog catches the log
// lines, and Sleeps and CCountingFile stand in for the waits and transfers that a test has to see.
// The errno map and the handle hand-over are tested without the fixture.
class Backend : public FMFixture {
 protected:
  // Bound while the test object is constructed, which is before SetUp starts the file manager. The
  // tests therefore rely on Backend(1) giving the same object before and after the start.
  CNormalFile& fs = PlainBackend();

  std::string ReadAll(CFileHandle* h) {
    // Reads at most 4096 bytes, so a longer file comes back cut; the largest file compared through
    // it here has 3000. The call also moves the handle: it rewinds to 0 and leaves the position
    // after the last byte read.
    std::string out(4096, '\0');
    fs.Seek(h, 0, 0);
    out.resize(fs.Read(h, out.data(), static_cast<uint32_t>(out.size())));
    return out;
  }
};

// ---- Open modes --------------------------------------------------------------------

TEST_F(Backend, OpenModes) {
  const struct {
    int line;
    uint32_t mode;
    bool exists;
    _FM_ERROR code;
    const char* text;     // the runtime mode text in the trace
    const char* content;  // the file afterwards, before any write
  } cases[] = {
      {__LINE__, FM_READ, true, 0, "rb", "old"},
      {__LINE__, FM_READ, false, FILE_NOTFOUND_ERR, "rb", nullptr},
      {__LINE__, FM_READ | FM_APPEND, true, 0, "rb", "old"},
      {__LINE__, FM_READ | FM_CREATE, false, FILE_NOTFOUND_ERR, "rb", nullptr},
      {__LINE__, FM_READ | FM_WRITE, true, 0, "r+b", "old"},
      {__LINE__, FM_WRITE, false, FILE_NOTFOUND_ERR, "r+b", nullptr},
      {__LINE__, FM_WRITE | FM_CREATE, true, 0, "w+b", ""},
      {__LINE__, FM_WRITE | FM_CREATE, false, 0, "w+b", ""},
      {__LINE__, FM_RDWR | FM_APPEND, false, 0, "a+b", ""},
      {__LINE__, FM_RDWR | FM_APPEND, true, 0, "a+b", "old"},
      {__LINE__, 0, true, FILE_INVALIDPARAMETER_ERR, "b", "old"},
      {__LINE__, FM_CREATE, false, FILE_INVALIDPARAMETER_ERR, "b", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // All rows share the name "f", so the file of the row before must go first, or a row with
    // exists == false would find it.
    std::filesystem::remove(Path("f"));
    if (c.exists) Make("f", "old");
    StreamLog log;
    CHeld h;
    EXPECT_EQ(c.code, h.Open(WPath("f"), c.mode));
    bool traced = false;
    // The trace is expected for refused opens too: mode 0 must still log its text "b" before it
    // raises the parameter error.
    for (const std::string& t : log.TakeTexts())
      traced |= t == "_wfsopen(" + Path("f") + ", " + c.text + ", 64)";
    EXPECT_TRUE(traced);
    // Null means that no file may exist afterwards, so a refused open must not leave an empty one
    // behind; "" means that the file exists and is empty.
    if (c.content == nullptr) {
      EXPECT_FALSE(Exists("f"));
    } else {
      EXPECT_EQ(c.content, Content("f"));
    }
    if (c.code == 0) {
      EXPECT_EQ(17u, h.get()->Kind());
      EXPECT_EQ(WPath("f"), h.get()->Name());
      EXPECT_TRUE(fs.IsOpen(h.get()));
    }
  }
}

TEST_F(Backend, AppendWritesGoToTheEnd) {
  Make("f", "0123");
  CHeld h;
  ASSERT_EQ(0u, h.Open(WPath("f"), FM_RDWR | FM_APPEND));
  // In append mode the position does not steer writes: despite this seek to 0, "xy" lands behind
  // the four old bytes.
  fs.Seek(h.get(), 0, 0);
  fs.Write(h.get(), "xy", 2);
  fs.Commit(h.get(), nullptr);
  EXPECT_EQ("0123xy", Content("f"));
}

TEST_F(Backend, ReadOnlyStreamRefusesWrites) {
  Make("f", "data");
  CHeld h;
  ASSERT_EQ(0u, h.Open(WPath("f"), FM_READ));
  EXPECT_EQ(FILE_INVALIDHANDLE_ERR, CodeOf([&] { fs.Write(h.get(), "x", 1); }));
  h.Reset();
  EXPECT_EQ("data", Content("f"));
}

TEST_F(Backend, FoldersAreNotFiles) {
  std::filesystem::create_directory(Path("d"));
  CHeld h;
  // Without a trailing slash the path is opened as a file and a folder is refused, whatever the
  // mode. StreamCallsWithoutAStream opens the same folder as "d/" and gets a folder handle.
  EXPECT_EQ(FILE_ACCESS_ERR, h.Open(WPath("d"), FM_READ));
  EXPECT_EQ(FILE_ACCESS_ERR, h.Open(WPath("d"), FM_RDWR));
  EXPECT_EQ(FILE_ACCESS_ERR, h.Open(WPath("d"), FM_WRITE | FM_CREATE));
  EXPECT_TRUE(std::filesystem::is_directory(Path("d")));
}

TEST_F(Backend, ReadOnlyFilesRefuseWriteAccessEvenToRoot) {
  Make("ro", "keep");
  // The kernel lets root write to a file whatever its mode bits say, so under root these refusals
  // can come only from a check that the back-end makes itself.
  chmod(Path("ro").c_str(), 0444);
  CHeld h;
  EXPECT_EQ(FILE_ACCESS_ERR, h.Open(WPath("ro"), FM_WRITE | FM_CREATE));
  EXPECT_EQ(FILE_ACCESS_ERR, h.Open(WPath("ro"), FM_RDWR));
  EXPECT_EQ(0u, h.Open(WPath("ro"), FM_READ));
  EXPECT_EQ("keep", Content("ro"));
}

// ---- Share modes between handles ----------------------------------------------------

TEST_F(Backend, ShareModesBetweenHandles) {
  const uint32_t R = FM_READ, W = FM_WRITE, RW = FM_RDWR;
  const struct {
    int line;
    uint32_t first;
    uint32_t second;
    bool allowed;
  } cases[] = {
      {__LINE__, R | FM_SHARE_DENY_NONE, R | FM_SHARE_DENY_NONE, true},
      {__LINE__, R, RW, true},  // no share flag denies nothing
      {__LINE__, R | FM_SHARE_DENY_WRITE, W, false},
      {__LINE__, R | FM_SHARE_DENY_WRITE, R, true},
      {__LINE__, R | FM_SHARE_DENY_WRITE, R | FM_SHARE_DENY_WRITE, true},
      {__LINE__, R | FM_SHARE_DENY_WRITE, R | FM_SHARE_DENY_READ, false},
      {__LINE__, R | FM_SHARE_DENY_WRITE, R | FM_SHARE_EXCLUSIVE, false},
      {__LINE__, RW | FM_SHARE_DENY_READ, R, false},
      {__LINE__, RW | FM_SHARE_DENY_READ, RW, false},
      {__LINE__, RW, R | FM_SHARE_DENY_WRITE, false},  // the first one writes
      {__LINE__, R, R | FM_SHARE_DENY_WRITE, true},
      {__LINE__, R | FM_SHARE_EXCLUSIVE, R | FM_SHARE_DENY_NONE, false},
      {__LINE__, R | FM_SHARE_DENY_NONE | FM_SHARE_EXCLUSIVE, RW, true},  // the first share bit decides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Make("s", "content");
    CHeld first, second;
    ASSERT_EQ(0u, first.Open(WPath("s"), c.first));
    EXPECT_EQ(c.allowed ? 0u : FILE_ACCESS_ERR, second.Open(WPath("s"), c.second));
    first.Reset();
    second.Reset();
    // Once both are closed anything may open again.
    CHeld again;
    // An exclusive open for writing succeeds only when no earlier use is still on record, so this
    // shows that both closes dropped their share entries, also in rows where the second open was
    // refused.
    EXPECT_EQ(0u, again.Open(WPath("s"), RW | FM_SHARE_EXCLUSIVE));
  }
}

TEST_F(Backend, ARefusedOpenNeverEmptiesTheFile) {
  Make("s", "content");
  CHeld reader, writer;
  ASSERT_EQ(0u, reader.Open(WPath("s"), FM_READ | FM_SHARE_DENY_WRITE));
  // This mode empties an existing file as it opens it, so the share check has to come before the
  // file is touched; a check made afterwards would refuse the open but lose the content.
  EXPECT_EQ(FILE_ACCESS_ERR, writer.Open(WPath("s"), FM_WRITE | FM_CREATE));
  EXPECT_EQ("content", Content("s"));
}

// ---- Transfers and sizes --------------------------------------------------------------

TEST_F(Backend, ReadWriteSeekAndSize) {
  CHeld h;
  ASSERT_EQ(0u, h.Open(WPath("f"), FM_RDWR | FM_CREATE));
  EXPECT_EQ(10u, fs.Write(h.get(), "0123456789", 10));
  EXPECT_EQ(0u, fs.GetSize(h.get()));  // still in the stream's buffer
  fs.Commit(h.get(), nullptr);
  EXPECT_EQ(10u, fs.GetSize(h.get()));
  EXPECT_EQ(10u, fs.Tell(h.get()));

  char buf[100];
  EXPECT_EQ(0u, fs.Seek(h.get(), 0, 7));  // an unknown origin is the beginning
  // Origin 2 counts from the end: 10 - 2 = 8, so the next read gets two bytes and stops at 10.
  // Origin 1 counts from the current position, so the later seek of -5 gives 5.
  EXPECT_EQ(8u, fs.Seek(h.get(), -2, 2));
  EXPECT_EQ(2u, fs.Read(h.get(), buf, 100));
  EXPECT_EQ(0u, fs.Read(h.get(), buf, 100));  // at the end: no error
  EXPECT_EQ(5u, fs.Seek(h.get(), -5, 1));

  // A read after a write, and a write after a read, without a seek between.
  fs.Write(h.get(), "ab", 2);
  // "ab" went to offsets 5 and 6, which leaves 7, 8 and 9 to read. C streams need a flush or a
  // seek between writing and reading; the caller makes none, so the back-end has to.
  EXPECT_EQ(3u, fs.Read(h.get(), buf, 100));
  EXPECT_EQ("789", std::string(buf, 3));
  EXPECT_EQ(FILE_INVALIDPARAMETER_ERR, CodeOf([&] { fs.Seek(h.get(), -100, 0); }));
  fs.Seek(h.get(), 1, 0);
  fs.Read(h.get(), buf, 1);
  fs.Write(h.get(), "Z", 1);
  EXPECT_EQ("01Z34ab789", ReadAll(h.get()));
}

TEST_F(Backend, ReadsAfterTheEndSeeBytesAddedMeanwhile) {
  Make("g", "abc");
  CHeld reader, writer;
  ASSERT_EQ(0u, reader.Open(WPath("g"), FM_READ | FM_SHARE_DENY_NONE));
  ASSERT_EQ(0u, writer.Open(WPath("g"), FM_RDWR | FM_APPEND | FM_SHARE_DENY_NONE));
  char buf[16];
  EXPECT_EQ(3u, fs.Read(reader.get(), buf, sizeof buf));
  // This read meets the end of the file, a state that a C stream can remember. The back-end must
  // not let it stick, or the four bytes committed by the writer would stay unseen.
  EXPECT_EQ(0u, fs.Read(reader.get(), buf, sizeof buf));
  fs.Write(writer.get(), "defg", 4);
  fs.Commit(writer.get(), nullptr);
  ASSERT_EQ(4u, fs.Read(reader.get(), buf, sizeof buf));
  EXPECT_EQ("defg", std::string(buf, 4));
  EXPECT_EQ(7u, fs.Tell(reader.get()));
}

TEST_F(Backend, SetSize) {
  CHeld h;
  ASSERT_EQ(0u, h.Open(WPath("f"), FM_RDWR | FM_CREATE));
  fs.Write(h.get(), "0123456789", 10);
  // The ten bytes are still uncommitted here. SetSize has to keep them, sets the new size at once
  // without a Commit and moves the position to the new end, both when growing to 100 and when
  // cutting to 4.
  fs.SetSize(h.get(), 100);
  EXPECT_EQ(100u, fs.Tell(h.get()));
  EXPECT_EQ(100u, fs.GetSize(h.get()));
  fs.SetSize(h.get(), 4);
  EXPECT_EQ(4u, fs.Tell(h.get()));
  EXPECT_EQ("0123", ReadAll(h.get()));
  // 2^31 is one more than the largest signed 32-bit value, 2147483647. The size is refused, and
  // the file keeps its four bytes.
  EXPECT_EQ(FILE_IO_ERR, CodeOf([&] { fs.SetSize(h.get(), uint64_t{1} << 31); }));
  EXPECT_EQ(4u, fs.GetSize(h.get()));
}

TEST_F(Backend, DiskFull) {
  CHeld h;
  ASSERT_EQ(0u, h.Open(u"/dev/full", FM_WRITE));
  // Every write to /dev/full fails with ENOSPC, yet ten bytes fit in the stream's buffer and are
  // reported as written. The error comes out at the Commit, so a full count from Write does not
  // prove that the data reached the disk.
  EXPECT_EQ(10u, fs.Write(h.get(), "0123456789", 10));
  EXPECT_EQ(FILE_DISKFULL_ERR, CodeOf([&] { fs.Commit(h.get(), nullptr); }));
  // 65536 bytes are more than the buffer takes, so here Write itself reaches the device and
  // raises.
  std::vector<char> big(1 << 16, 'x');
  EXPECT_EQ(FILE_DISKFULL_ERR, CodeOf([&] { fs.Write(h.get(), big.data(), static_cast<uint32_t>(big.size())); }));
}

TEST_F(Backend, StreamCallsWithoutAStream) {
  std::filesystem::create_directory(Path("d"));
  CHeld folder;
  ASSERT_EQ(0u, folder.Open(WPath("d/"), FM_READ));
  EXPECT_EQ(33u, folder.get()->Kind());
  EXPECT_FALSE(fs.IsOpen(folder.get()));
  char c;
  EXPECT_EQ(FILE_INVALIDHANDLE_ERR, CodeOf([&] { fs.Read(folder.get(), &c, 1); }));
  // Unlike Read and Lock, Write on a handle without a stream raises nothing and returns 0, so a
  // caller has to look at the count.
  EXPECT_EQ(0u, fs.Write(folder.get(), "x", 1));
  EXPECT_EQ(0u, CodeOf([&] { fs.Commit(folder.get(), nullptr); }));  // a folder commits nothing
  EXPECT_EQ(FILE_INVALIDHANDLE_ERR, CodeOf([&] { fs.Lock(folder.get(), 0); }));
}

// ---- Locks -------------------------------------------------------------------------------

class Sleeps {
 public:
  // Swaps the sleep entry in the back-end's shared call table, so lock retries record their pauses
  // instead of waiting. The list is static because the lambda captures nothing, and it is cleared
  // here because it outlives the object. The destructor puts the whole table back, so two of these
  // must not overlap.
  Sleeps() {
    Record().clear();
    normal_file_calls().sleep_ms = [](uint32_t ms) { Record().push_back(ms); };
  }
  ~Sleeps() { normal_file_calls() = default_normal_file_calls(); }
  static std::vector<uint32_t>& Record() {
    static std::vector<uint32_t> r;
    return r;
  }
};

// Whether another open description holds a lock on byte offset of path.
bool ByteLocked(const std::string& path, off_t offset) {
  const int fd = open(path.c_str(), O_RDWR);
  struct flock fl;
  // Zeroing matters beyond tidiness: the F_OFD commands require l_pid to be 0.
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  // Asks whether a write lock could be placed on this byte. The kernel sets l_type to F_UNLCK when
  // nothing conflicts and otherwise describes the lock in the way. The fresh open above gives a
  // separate open description, so locks held by handles of this same process count as conflicts.
  fcntl(fd, F_OFD_GETLK, &fl);
  close(fd);
  return fl.l_type != F_UNLCK;
}

TEST_F(Backend, LockBetweenTwoHandles) {
  Sleeps sleeps;
  StreamLog log;
  Make("l", std::string(100, 'x'));
  CHeld a, b;
  ASSERT_EQ(0u, a.Open(WPath("l"), FM_RDWR | FM_SHARE_DENY_NONE));
  ASSERT_EQ(0u, b.Open(WPath("l"), FM_RDWR | FM_SHARE_DENY_NONE));
  fs.Seek(a.get(), 50, 0);
  fs.Lock(a.get(), 1000);
  // The recorded length is 100, the size of the file, although the lock starts at 50 and just 50
  // bytes follow.
  EXPECT_EQ(100u, a.get()->LockRecord().length);
  EXPECT_EQ(a.get()->Id(), a.get()->LockRecord().id);
  EXPECT_FALSE(ByteLocked(Path("l"), 49));  // from the position on
  EXPECT_TRUE(ByteLocked(Path("l"), 50));
  // Drops the lines logged so far, so the count of tries below covers b alone.
  log.Take();

  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { fs.Lock(b.get(), 1000); }));
  // Five tries, each followed by a pause of the wait time divided by the tries left: 1000/5 = 200,
  // 1000/4 = 250, 1000/3 = 333, 1000/2 = 500 and 1000/1 = 1000 ms. Without the recorder this would
  // take over two seconds.
  EXPECT_EQ((std::vector<uint32_t>{200, 250, 333, 500, 1000}), Sleeps::Record());
  int tries = 0;
  for (const std::string& t : log.TakeTexts()) tries += t == "CNormalFile::Lock-2147172089";
  EXPECT_EQ(5, tries);
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { fs.Lock(a.get(), 0); }));  // held already

  // The unlock matches the lock only at the position where it was taken.
  fs.Seek(a.get(), 0, 0);
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { fs.Unlock(a.get()); }));
  EXPECT_TRUE(ByteLocked(Path("l"), 50));
  fs.Seek(a.get(), 50, 0);
  fs.Unlock(a.get());
  EXPECT_FALSE(ByteLocked(Path("l"), 50));
  EXPECT_EQ(0u, CodeOf([&] { fs.Lock(b.get(), 1000); }));
  // Closing drops the lock.
  b.Reset();
  // b was never moved, so its lock began at byte 0, and that is the byte to probe.
  EXPECT_FALSE(ByteLocked(Path("l"), 0));
}

// ---- Clones ----------------------------------------------------------------------------

TEST_F(Backend, Clone) {
  CHeld h, clone, third;
  ASSERT_EQ(0u, h.Open(WPath("c"), FM_RDWR | FM_CREATE | FM_SHARE_DENY_NONE));
  std::vector<char> data(2000);
  // A pattern of period 251 does not line up with power-of-two blocks: 1024 % 251 = 20, so a byte
  // read one such block off has a different value.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  fs.Write(h.get(), data.data(), 2000);
  fs.Seek(h.get(), 1234, 0);
  fs.Clone(h.get(), clone.out());
  EXPECT_EQ(1234u, fs.Tell(clone.get()));
  EXPECT_EQ(2000u, fs.GetSize(clone.get()));  // written before the clone, flushed by it
  EXPECT_NE(h.get()->Id(), clone.get()->Id());
  EXPECT_EQ(h.get()->Name(), clone.get()->Name());
  EXPECT_EQ(nullptr, clone.get()->Owner());
  EXPECT_FALSE(h.get()->SoleUser());
  EXPECT_FALSE(clone.get()->SoleUser());
  char c = 0;
  fs.Read(clone.get(), &c, 1);
  EXPECT_EQ(data[1234], c);
  EXPECT_EQ(1234u, fs.Tell(h.get()));  // each keeps its own position
  // The clone of a creating open does not empty the file.
  fs.Clone(clone.get(), third.out());
  EXPECT_EQ(2000u, fs.GetSize(third.get()));
}

TEST_F(Backend, CloneOfAnExclusiveOpenIsRefused) {
  CHeld h, clone;
  ASSERT_EQ(0u, h.Open(WPath("c"), FM_RDWR | FM_CREATE | FM_SHARE_EXCLUSIVE));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { fs.Clone(h.get(), clone.out()); }));
  // The refused clone leaves the pointer null, so CHeld has nothing to close or delete.
  EXPECT_FALSE(clone);
}

// ---- The open walk ---------------------------------------------------------------------

TEST_F(Backend, OpenOrCreateMakesTheFoldersAlongThePath) {
  CHeld h;
  ASSERT_EQ(0u, h.Open(WPath("dir/sub/file.bin"), FM_WRITE | FM_OPEN_OR_CREATE));
  EXPECT_TRUE(std::filesystem::is_directory(Path("dir/sub")));
  EXPECT_TRUE(fs.IsOpen(h.get()));
  // The chain: file, sub, dir, every folder above, then the root "/".
  std::vector<std::u16string> names;
  // Follows the parent links from the file up to the handle without a parent, which must be the
  // root. The test's folder is an absolute path, so at least one more handle stands above "dir/".
  for (CFileHandle* p = h.get(); p != nullptr; p = p->ParentHandle()) names.push_back(p->Name());
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(WPath("dir/sub/file.bin"), names[0]);
  EXPECT_EQ(WPath("dir/sub/"), names[1]);
  EXPECT_EQ(WPath("dir/"), names[2]);
  EXPECT_EQ(u"/", names.back());
  EXPECT_EQ(17u, h.get()->Kind());
  EXPECT_EQ(33u, h.get()->ParentHandle()->Kind());
  fs.Write(h.get(), "abc", 3);
  h.Reset();
  EXPECT_EQ("abc", Content("dir/sub/file.bin"));
  // Opened again, the file is emptied.
  ASSERT_EQ(0u, h.Open(WPath("dir/sub/file.bin"), FM_WRITE | FM_OPEN_OR_CREATE));
  h.Reset();
  EXPECT_EQ("", Content("dir/sub/file.bin"));
}

TEST_F(Backend, OpenOrCreateFailures) {
  Make("plain", "x");
  CHeld h;
  // A file where a folder of the path should be.
  EXPECT_EQ(FILE_ALREADYEXIST_ERR, h.Open(WPath("plain/inner.txt"), FM_WRITE | FM_OPEN_OR_CREATE));
  EXPECT_FALSE(h);
  // A folder path: the last folder is created, and one that exists is opened.
  EXPECT_EQ(0u, h.Open(WPath("a/b/"), FM_READ | FM_OPEN_OR_CREATE));
  EXPECT_EQ(33u, h.get()->Kind());
  EXPECT_TRUE(std::filesystem::is_directory(Path("a/b")));
  EXPECT_EQ(0u, h.Open(WPath("a/b/"), FM_READ | FM_OPEN_OR_CREATE));
  EXPECT_EQ(33u, h.get()->Kind());
  // A file where the last folder should be.
  EXPECT_EQ(FILE_ALREADYEXIST_ERR, h.Open(WPath("plain/"), FM_READ | FM_OPEN_OR_CREATE));
  // A folder that cannot be made.
  chmod(Path("a").c_str(), 0500);
  // Root may create entries in a folder without write permission, so the refusal can be expected
  // only from other users.
  if (geteuid() != 0) {
    EXPECT_EQ(FILE_ACCESS_ERR, h.Open(WPath("a/c/f"), FM_WRITE | FM_OPEN_OR_CREATE));
  }
  // Tear-down restores the rights of the test's top folder but not of those inside it. Left at
  // 0500, "a" would keep its subfolder "b" from being removed.
  chmod(Path("a").c_str(), 0700);
  // Opening only: a missing folder.
  EXPECT_EQ(FILE_NOTFOUND_ERR, h.Open(WPath("none/"), FM_READ));
  // A folder without a name of its own cannot be made; the failure names it as empty.
  CFileHandle* none = nullptr;
  StreamLog log;
  // With neither a parent nor a name there is nothing to create. The log line must then end right
  // after "-- ", without a name, and the out pointer must stay null.
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { fs.OpenStorage(nullptr, nullptr, FM_READ | FM_OPEN_OR_CREATE, &none, nullptr); }));
  EXPECT_EQ(nullptr, none);
  const std::vector<std::string> lines = log.TakeTexts();
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "CNormalFile::OpenStorage _wmkdir error -- "));
}

// ---- Copies, moves and names ---------------------------------------------------------

TEST_F(Backend, CopyReplacesAndKeepsThePermissions) {
  Make("src", "source data");
  Make("dst", "old destination content");
  chmod(Path("src").c_str(), 0640);
  // The destination comes first, as in Move below. The mode checked afterwards is the source's
  // 0640, although "dst" existed already with its own.
  fs.Copy(WPath("dst").c_str(), WPath("src").c_str());
  EXPECT_EQ("source data", Content("dst"));
  struct stat st;
  stat(Path("dst").c_str(), &st);
  EXPECT_EQ(0640u, st.st_mode & 0777);
  EXPECT_EQ(FILE_IO_ERR, CodeOf([&] { fs.Copy(WPath("x").c_str(), WPath("missing").c_str()); }));
  // Onto itself, or onto a file another handle reads: refused before anything is emptied.
  EXPECT_EQ(FILE_IO_ERR, CodeOf([&] { fs.Copy(WPath("src").c_str(), WPath("src").c_str()); }));
  CHeld reader;
  // This reader denies nothing: by the share table above, another handle could even open the file
  // for writing. The refusal therefore comes from the copy's own demand on its destination.
  ASSERT_EQ(0u, reader.Open(WPath("dst"), FM_READ));
  Make("other", "other");
  EXPECT_EQ(FILE_IO_ERR, CodeOf([&] { fs.Copy(WPath("dst").c_str(), WPath("other").c_str()); }));
  EXPECT_EQ("source data", Content("dst"));
  EXPECT_EQ("source data", Content("src"));
}

TEST_F(Backend, MoveNeverReplacesNorMovesAnOpenFile) {
  Make("a", "A");
  Make("b", "B");
  // POSIX rename would replace "b" without a word, so the back-end has to refuse an existing
  // target itself.
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { fs.Move(WPath("b").c_str(), WPath("a").c_str()); }));
  EXPECT_EQ("A", Content("a"));
  EXPECT_EQ("B", Content("b"));
  {
    CHeld open;
    ASSERT_EQ(0u, open.Open(WPath("a"), FM_READ));
    EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { fs.Move(WPath("c").c_str(), WPath("a").c_str()); }));
    EXPECT_TRUE(Exists("a"));
  }
  fs.Move(WPath("c").c_str(), WPath("a").c_str());
  EXPECT_FALSE(Exists("a"));
  EXPECT_EQ("A", Content("c"));
  EXPECT_EQ(FILE_NOTFOUND_ERR, CodeOf([&] { fs.Move(WPath("d").c_str(), WPath("a").c_str()); }));
  // The element forms join the folder handle's name with the element names.
  std::filesystem::create_directory(Path("dir"));
  CHeld folder;
  ASSERT_EQ(0u, folder.Open(WPath("dir/"), FM_READ));
  // Here the old name comes first, the reverse of Move. Joined with the folder's name it gives
  // "dir/../c", so an element name may lead out of the folder.
  fs.RenameElement(folder.get(), u"../c", u"moved");
  EXPECT_EQ("A", Content("dir/moved"));
  fs.CopyElementTo(folder.get(), u"moved", folder.get(), u"copy");
  EXPECT_EQ("A", Content("dir/copy"));
}

TEST_F(Backend, CopyStreamAndCopyFromCurPos) {
  CHeld src, dst;
  ASSERT_EQ(0u, src.Open(WPath("src"), FM_RDWR | FM_CREATE));
  ASSERT_EQ(0u, dst.Open(WPath("dst"), FM_RDWR | FM_CREATE));
  std::string data(2500, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  fs.Write(src.get(), data.data(), 2500);
  // The destination starts out longer than the source, 5000 against 2500 bytes, so CopyStream must
  // also cut the tail and not merely overwrite the front.
  fs.Write(dst.get(), std::string(5000, '-').data(), 5000);
  fs.Seek(src.get(), 700, 0);
  // Copies the whole source although its position is 700, then leaves both handles at the source's
  // old position; the destination stood at 5000 before.
  fs.CopyStream(dst.get(), src.get());
  EXPECT_EQ(700u, fs.Tell(src.get()));
  EXPECT_EQ(700u, fs.Tell(dst.get()));
  fs.Commit(dst.get(), nullptr);
  EXPECT_EQ(2500u, fs.GetSize(dst.get()));
  EXPECT_EQ(data, ReadAll(dst.get()));

  fs.Seek(src.get(), 2000, 0);
  fs.SetSize(dst.get(), 0);
  EXPECT_EQ(500u, fs.CopyFromCurPos(dst.get(), src.get(), 100000));  // the source ends first
  EXPECT_EQ(0u, fs.CopyFromCurPos(dst.get(), src.get(), 0));
}

// A plain back-end whose reads and writes are counted and whose writes may fall short.
class CCountingFile : public CNormalFile {
 public:
  std::vector<uint32_t> reads;
  uint32_t writeLimit = UINT32_MAX;
  uint32_t Read(CFileHandle* h, void* buffer, uint32_t count) override {
    reads.push_back(count);
    return CNormalFile::Read(h, buffer, count);
  }
  uint32_t Write(CFileHandle* h, const void* buffer, uint32_t count) override {
    // Cuts the count down to the limit, so the caller sees a short write just as from a device
    // that takes less than offered. The default limit lets every count through.
    return CNormalFile::Write(h, buffer, count < writeLimit ? count : writeLimit);
  }
};

TEST_F(Backend, CopyChunksAndShortWrites) {
  CCountingFile counting;
  CHeld src, dst;
  ASSERT_EQ(0u, src.Open(WPath("src"), FM_RDWR | FM_CREATE));
  ASSERT_EQ(0u, dst.Open(WPath("dst"), FM_RDWR | FM_CREATE));
  std::string data(3000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  fs.Write(src.get(), data.data(), 3000);

  fs.Seek(src.get(), 0, 0);
  EXPECT_EQ(0u, counting.CopyFromCurPos(dst.get(), src.get(), 0));
  EXPECT_EQ((std::vector<uint32_t>{0}), counting.reads);  // one read, no write

  counting.reads.clear();
  EXPECT_EQ(2500u, counting.CopyFromCurPos(dst.get(), src.get(), 2500));
  // The copy goes in pieces of 1024 bytes: 1024 + 1024 + 452 = 2500. The last request is cut to
  // what is still wanted, so the source is not read past the requested count.
  EXPECT_EQ((std::vector<uint32_t>{1024, 1024, 452}), counting.reads);

  // Writes of at most 300 bytes: each shortfall is logged and read again.
  StreamLog log;
  fs.Seek(src.get(), 0, 0);
  fs.SetSize(dst.get(), 0);
  counting.writeLimit = 300;
  // A huge count means "to the end of the source". Each write takes 300 bytes, so the source must
  // step back over the rest: pieces start at 0, 300 and so on up to 2700, where exactly 300 bytes
  // remain.
  EXPECT_EQ(3000u, counting.CopyFromCurPos(dst.get(), src.get(), 0x7FFFFFFFFFFFFFFFull));
  EXPECT_EQ(data, ReadAll(dst.get()));
  int shortfalls = 0;
  for (const auto& l : log.Take()) shortfalls += l.level == 2 && l.text == "CFMFile::CopyFromCurPos\t-2147172090";
  EXPECT_EQ(9, shortfalls);  // ten writes of 300; only the last one had no more to take

  // A write that takes nothing ends the copy instead of spinning.
  counting.writeLimit = 0;
  fs.Seek(src.get(), 0, 0);
  EXPECT_EQ(0u, counting.CopyFromCurPos(dst.get(), src.get(), 100));
  // The bytes read but not taken are given back, so the source stands where it did before the
  // call.
  EXPECT_EQ(0u, fs.Tell(src.get()));
}

TEST_F(Backend, GetName) {
  CHeld h;
  ASSERT_EQ(0u, h.Open(WPath("named.txt"), FM_RDWR | FM_CREATE));
  StreamLog log;
  const std::u16string name = WPath("named.txt");
  char16_t buf[8] = {u'?', u'?', u'?', u'?', u'?', u'?', u'?', u'?'};
  // A buffer size of 0 asks for the length: nothing is written, as the '?' filler shows, and
  // nothing is logged. The length leaves out the terminator, hence the + 1 for the full buffer
  // below.
  EXPECT_EQ(static_cast<int>(name.size()), fs.GetName(h.get(), buf, 0));
  EXPECT_EQ(u'?', buf[0]);
  EXPECT_TRUE(log.TakeTexts().empty());
  // Of the eight places one goes to the terminator, so seven characters are copied and returned,
  // and the cut is logged.
  EXPECT_EQ(7, fs.GetName(h.get(), buf, 8));
  EXPECT_EQ(name.substr(0, 7), std::u16string(buf));
  EXPECT_EQ((std::vector<std::string>{"CopyIntoBuffer"}), log.TakeTexts());
  std::vector<char16_t> whole(name.size() + 1);
  EXPECT_EQ(static_cast<int>(name.size()), fs.GetName(h.get(), whole.data(), static_cast<int>(whole.size())));
  EXPECT_EQ(name, std::u16string(whole.data()));
}

// ---- Tests on paths and the errno map -----------------------------------------------

TEST_F(Backend, CheckStreamAccess) {
  Make("ro", "x");
  chmod(Path("ro").c_str(), 0444);
  std::filesystem::create_directory(Path("d"));
  const struct {
    int line;
    const char* name;
    // The values follow POSIX access: 0 asks for existence, 4 for reading, 2 for writing and 6 for
    // both. A request for 1, execution, is refused as a bad parameter, and a folder counts as not
    // found because it is no stream.
    int access;
    _FM_ERROR want;
  } cases[] = {
      {__LINE__, "ro", 0, 0},
      {__LINE__, "ro", 4, 0},
      {__LINE__, "ro", 2, FILE_ACCESS_ERR},
      {__LINE__, "ro", 6, FILE_ACCESS_ERR},
      {__LINE__, "ro", 1, FILE_INVALIDPARAMETER_ERR},
      {__LINE__, "missing", 4, FILE_NOTFOUND_ERR},
      {__LINE__, "d", 0, FILE_NOTFOUND_ERR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CPath p(WPath(c.name).c_str());
    EXPECT_EQ(c.want, fs.CheckStreamAccess(p, c.access));
  }
  CPath file(WPath("ro").c_str()), folder(WPath("d").c_str());
  EXPECT_TRUE(fs.IsExistingStream(file));
  EXPECT_FALSE(fs.IsExistingStream(folder));
  EXPECT_TRUE(fs.IsExistingStorage(folder));
  EXPECT_FALSE(fs.IsExistingStorage(file));
}

TEST(FMErrno, MapBySymbol) {
  const struct {
    int err;
    _FM_ERROR want;
  } cases[] = {
      {ENOENT, FILE_NOTFOUND_ERR},      {EBADF, FILE_INVALIDHANDLE_ERR}, {EACCES, FILE_ACCESS_ERR},
      {EEXIST, FILE_ALREADYEXIST_ERR},  {EINVAL, FILE_INVALIDPARAMETER_ERR}, {EMFILE, FILE_IO_ERR},
      {ENOSPC, FILE_DISKFULL_ERR},      {EDEADLK, FILE_LOCKVIOLATION_ERR}, {ENOTEMPTY, FILE_DIRNOTEMPTY_ERR},
      {EIO, FILE_IO_ERR},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, FileErrorFromErrno(c.err)) << c.err;
  // The second argument replaces the fallback: EIO gives FILE_IO_ERR without it and FILE_ERR with
  // it.
  EXPECT_EQ(FILE_ERR, FileErrorFromErrno(EIO, FILE_ERR));
}

TEST_F(Backend, PermissionRefusedToAnotherUser) {
  Make("private", "secret");
  Make("public", "open");
  chmod(Path("private").c_str(), 0600);
  chmod(Path("public").c_str(), 0644);
  chmod(m_dir.c_str(), 0755);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Relative names from inside the folder: the scratch folders above it are
    // the test user's own and closed to others.
    if (chdir(m_dir.c_str()) != 0) _exit(2);
    // The group has to change first, because after setuid the process no longer has the right to
    // change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    // Also runs after the switch from root, where it changes nothing because the file belongs to
    // another user. For a test started without root, it is what makes the file unreadable to its
    // own owner.
    if (geteuid() != 0) chmod("private", 0);  // not root from the start: take our own rights away
    CHeld readable;
    if (readable.Open(u"public", FM_READ) != 0) _exit(3);  // the folder itself is reachable
    CHeld h;
    // The child leaves through _exit so that it never returns into the test framework and tears
    // down the parent's folder. Status 1 means a wrong result for the private file, 2 a failed
    // set-up and 3 that even the public file could not be opened.
    _exit(h.Open(u"private", FM_READ) == FILE_ACCESS_ERR ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(Backend, BindingChoosesTheKind) {
  // The number must name one back-end: 3 and 0 are both refused as a syntax error, while 0x11, the
  // kind 17 of an open plain file, selects back-end 1.
  EXPECT_EQ(FILE_SYNTAX_ERR, CodeOf([] { CFMFileBuffered b(3u); }));
  EXPECT_EQ(FILE_SYNTAX_ERR, CodeOf([] { CFMFileBuffered b(0u); }));
  EXPECT_EQ(CFMManager::Instance()->Backend(1), CFMFileBuffered(0x11u).Backend());
  CPath memory(u"*m");
  EXPECT_EQ(CFMManager::Instance()->Backend(4), CFMFileBuffered(memory).Backend());
}

TEST_F(Backend, TemporaryFileNames) {
  std::u16string a, b;
  CFMFile::MakeTempFileName(a);
  CFMFile::MakeTempFileName(b);
  EXPECT_NE(a, b);
  const std::string os = vek::platform::os_name(a);
  const std::string folder = vek::platform::temp_folder();
  EXPECT_EQ(folder + "/IST", os.substr(0, folder.size() + 4));
  struct stat st;
  // MakeTempFileName creates the file as well as naming it, which reserves the name. lstat does
  // not follow links, so the check proves that a regular file stands there itself.
  ASSERT_EQ(0, lstat(os.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(0, st.st_size);
  // Both files lie in the system's temporary folder, which the fixture's tear-down does not clear.
  unlink(os.c_str());
  unlink(vek::platform::os_name(b).c_str());
}

TEST(FMHandle, OpenStateAndHandOver) {
  CNormalFileHandle a(7), b(8);
  EXPECT_TRUE(a.SoleUser());
  a.SetOpenState(u"n", FM_READ | FM_SHARE_EXCLUSIVE, 17, nullptr);
  EXPECT_TRUE(a.SoleUser());
  b.SetOpenState(u"n", FM_READ | FM_SHARE_DENY_WRITE, 17, nullptr);
  EXPECT_FALSE(b.SoleUser());
  a.LockRecord().id = 7;
  a.SetStartOffset(33);
  CNormalFileHandle target(9);
  // Name and start offset pass to the target, but the lock record does not, and the target keeps
  // its own id 9. Neither handle counts as sole user afterwards, although a was opened
  // exclusively.
  a.HandOver(target);
  EXPECT_FALSE(a.SoleUser());
  EXPECT_FALSE(target.SoleUser());
  EXPECT_EQ(0u, target.LockRecord().id);
  EXPECT_EQ(33u, target.StartOffset());
  EXPECT_EQ(9u, target.Id());
  EXPECT_EQ(u"n", target.Name());
}

}  // namespace
