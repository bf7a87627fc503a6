// The 199 usable entries of the record-file table, filled from a fresh process.
#include <set>
#include <string>
#include <vector>

#include "VekfileFind.h"
#include "recordfile/RecordFileTest.h"

using namespace rftest;

namespace {

TEST(RecordFileTable, AFullTableRefusesNewEntriesAndStillReopensClosedFiles) {
  char memory[8] = "caller";
  const std::string callerName = "*" + std::to_string(reinterpret_cast<uintptr_t>(memory)) + ",8";
  // A zip entry's name, taken while the table is still empty.
  PutFile("packed.txt", "packed");
  ASSERT_EQ(kVekZipZipA("packed.zip", "packed.txt", nullptr, 1, 0), 0u);
  VekZipFindContext* find = nullptr;
  const char* entry = nullptr;
  ASSERT_EQ(kVekZipFindFirst("packed.zip", &find, &entry), 0u);
  const std::string zipName = entry;
  ASSERT_EQ(kVekZipFindClose(find), 0u);
  std::vector<VEKHANDLE> handles;
  for (int i = 0; i < 198; ++i) {
    VEKHANDLE h = MustOpen("*slot" + std::to_string(i), 5);
    MustWrite(h, "data " + std::to_string(i));
    handles.push_back(h);
    if (i % 2 == 0) {
      EXPECT_EQ(kVekClose(h), 0u);  // closed memory files keep their entry
    }
  }
  const VEKHANDLE callerHandle = MustOpen(callerName, 2);
  handles.push_back(callerHandle);
  const std::set<VEKHANDLE> distinct(handles.begin(), handles.end());
  EXPECT_EQ(distinct.size(), 199u);
  EXPECT_EQ(*distinct.begin(), 1u);
  EXPECT_EQ(*distinct.rbegin(), 199u);

  PutFile("precious.txt", "precious");
  struct Case {
    int line;
    std::string name;
    int mode;
  };
  const Case cases[] = {
      {__LINE__, "*one-more", 5},   // a new memory file
      {__LINE__, "*" + std::to_string(reinterpret_cast<uintptr_t>(memory + 1)) + ",4", 2},  // caller memory
      {__LINE__, "*slot1", 2},      // a second reader of an open file
      {__LINE__, zipName, 2},       // the loaded content is let go again
      {__LINE__, "precious.txt", 2},
      {__LINE__, "precious.txt", 5},  // refused before anything is truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    VEKHANDLE h = 5;
    EXPECT_EQ(kVekOpenU8(c.name.c_str(), c.mode, &h), FILE_OPEN_ERR);
    EXPECT_EQ(h, 0u);
  }
  EXPECT_EQ(FileContent("precious.txt"), "precious");

  // Closed files open again by name: they need no new entry.
  VEKHANDLE h = MustOpen("*slot0", 2);
  EXPECT_EQ(h, handles[0]);
  EXPECT_EQ(ReadRest(h), "data 0");
  VEKHANDLE view = 0;
  EXPECT_EQ(kVekOpenAtOffset(h, 2, &view), FILE_OPEN_ERR);
  EXPECT_EQ(kVekClose(h), 0u);

  // A freed entry is taken by the next new entry.
  ASSERT_EQ(kVekClose(callerHandle), 0u);
  h = MustOpen(zipName, 2);
  EXPECT_EQ(h, callerHandle);
  EXPECT_EQ(ReadRest(h), "packed");
  EXPECT_EQ(kVekClose(h), 0u);  // a zip entry's close frees its entry
  h = MustOpen("precious.txt", 2);
  EXPECT_EQ(h, callerHandle);
  EXPECT_EQ(ReadRest(h), "precious");
  EXPECT_EQ(kVekClose(h), 0u);
}

}  // namespace
