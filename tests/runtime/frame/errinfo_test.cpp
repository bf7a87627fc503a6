// The classification of codes and the trace lines of RmGetErrorInfo.
#include <gtest/gtest.h>

#include <cstdio>

#include "Engine/Include/ApiTrace.h"
#include "Engine/Include/RmTls.h"
#include "Engine/Include/VekErr.h"
#include "RmPrintf.h"
#include "common/FakeLogModule.h"

namespace {

// Exercises RmGetErrorInfo from two sides: the class and symbol it gives for a code, and the trace
// lines it writes on the way. The first test runs a table of codes through it; the other two put
// fake log modules in place, make the calls and compare the captured lines. Those lines depend on
// state of the calling thread: the API depth decides which module receives them and m_SID supplies
// the number in brackets. The last test changes both and has to put them back.
TEST(ErrorInfo, ClassifiesByErrorBitSymbolAndModule) {
  struct Case {
    int line;
    VEKERR code;
    RETCODEINFO want;
    const char* symbol;  // null: not in the table
  };
  // The module is the second lowest byte of the code, and the symbol's text can outrank it.
  // 0x8004CF01 and 0x8004CF05 share module 0xCF, yet only the first is a recognition error,
  // because the second has FILE in its symbol. Rows that match two rules fix the order of the
  // tests, so reordering them in the library breaks these rows first.
  const Case kCases[] = {
      {__LINE__, 0, RCI_SUCCESS, "VEK_OK"},
      {__LINE__, 0x0004C11E, RCI_WARNING, "FILE_NOMORE_WARN"},
      {__LINE__, 0x0004C501, RCI_WARNING, "RSD_WARN"},
      {__LINE__, 0x0004DD0E, RCI_WARNING, "WORKFLOW_RECCHARS_INF"},
      {__LINE__, 0x8004C201, RCI_MEMORY, "MEM_NOTENOUGH_ERR"},
      {__LINE__, 0x8004C10B, RCI_MEMORY, "FILE_MEM_ERR"},  // "MEM_" is tested before "FILE"
      {__LINE__, 0x8004C507, RCI_MEMORY, "RSD_NOMEMORY"},  // memory before module 0xC5
      {__LINE__, 0x8004DB02, RCI_MEMORY, "L_FERROR_MEMORY"},
      {__LINE__, 0x8004C103, RCI_FILE, "FILE_OPEN_ERR"},
      {__LINE__, 0x8004C60D, RCI_FILE, "IMF_FILEFORMAT_ERR"},  // "FILE" before modules 0xC6..0xC8
      {__LINE__, 0x8004DA0A, RCI_FILE, "L_ERROR_FILE"},
      {__LINE__, 0x8004C004, RCI_FILE, "ZOLT_E_IMAGEFILESINITFAILED"},
      {__LINE__, 0x8004C509, RCI_SCANNER, "RSD_NOFILE"},  // module 0xC5 before "FILE"
      {__LINE__, 0x8004C558, RCI_SCANNER, "RSD_PAPERPICK"},
      {__LINE__, 0x8004C601, RCI_IMAGE, "IMF_READ_ERR"},
      {__LINE__, 0x8004C718, RCI_IMAGE, "IMG_ANCHORMOREFOUND_WARN"},  // an error despite its name
      {__LINE__, 0x8004C802, RCI_IMAGE, "PAGE_HANDLE_ERR"},
      {__LINE__, 0x8004CA01, RCI_RECOGNITION, "DRAV_INIT_ERR"},
      {__LINE__, 0x8004CF05, RCI_FILE, "RER_SPECFILE_NOTFOUND_ERR"},
      {__LINE__, 0x8004CF01, RCI_RECOGNITION, "RER_INTERNAL_ERR"},
      {__LINE__, 0x8004D201, RCI_RECOGNITION, "KESH_INIT_ERR"},
      {__LINE__, 0x8004D801, RCI_RECOGNITION, "TORP_INIT_ERR"},
      {__LINE__, 0x8004DA06, RCI_OUTPUT, "L_ERRORS"},
      {__LINE__, 0x8004DB01, RCI_OUTPUT, "L_FATALERRORS"},
      {__LINE__, 0x8004C414, RCI_OTHER, "API_PARAMETER_ERR"},
      {__LINE__, 0x8004C901, RCI_OTHER, "MGR_ERR"},
      {__LINE__, 0x8004D001, RCI_MEMORY, "SPL_MEMORY_ERR"},
      {__LINE__, 0x8004D00A, RCI_OTHER, "SPL_HANDLE_ERR"},
      {__LINE__, 0x8004D901, RCI_OTHER, "STSMN_HANDLE_ERR"},
      {__LINE__, 0x8004DE03, RCI_OTHER, "LINK_NOTAUTHORIZED_ERR"},
      {__LINE__, 0x8004DE05, RCI_FILE, "LINK_FILEEXISTS_ERR"},
      {__LINE__, 0x8004D013, RCI_UNKNOWN, nullptr},  // a gap in module 0xD0
      {__LINE__, 0x8004C11E, RCI_UNKNOWN, nullptr},  // the warning's number with the error bit
      {__LINE__, 0x12345678, RCI_UNKNOWN, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // Starts as a non-null text, so a row without a symbol proves that the call writes null and
    // does not just leave the pointer alone.
    const char* symbol = "untouched";
    EXPECT_EQ(RmGetErrorInfo(c.code, &symbol), c.want);
    if (c.symbol == nullptr)
      EXPECT_EQ(symbol, nullptr);
    else
      EXPECT_STREQ(symbol, c.symbol);
    // The symbol pointer is optional, and leaving it out must not change the class.
    EXPECT_EQ(RmGetErrorInfo(c.code, nullptr), c.want);
  }
}

TEST(ErrorInfo, TracesEntrySymbolAndResultOnTheKernelModule) {
  FakeLogModule kernel(VEKMOD_KERNEL_API);
  const char* symbol = nullptr;
  RmGetErrorInfo(FILE_OPEN_ERR, &symbol);
  RmGetErrorInfo(0x8004D013, nullptr);
  // The fake module formats with the library's engine, so its pointer form is expected.
  char entry[128];
  // The traced value is the address of the local pointer, not the text it receives, so the
  // expected line can only be built at run time.
  sprintf_r(entry, sizeof entry, "[0]>kVekGetErrorInfo(re=0x8004c103, lpErrSym=%p);", static_cast<void*>(&symbol));
  char null_entry[128];
  sprintf_r(null_entry, sizeof null_entry, "[0]>kVekGetErrorInfo(re=0x8004d013, lpErrSym=%p);",
            static_cast<void*>(nullptr));
  const auto lines = kernel.Take();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].text, entry);
  EXPECT_EQ(lines[1].text, "[0] kVekGetErrorInfo:Sym=FILE_OPEN_ERR");
  // The return line shows the class, not the error code: 0x3 for RCI_FILE here, and 0xffffffff for
  // RCI_UNKNOWN below.
  EXPECT_EQ(lines[2].text, "[0] kVekGetErrorInfo Return 0x3");
  EXPECT_EQ(lines[3].text, null_entry);
  EXPECT_EQ(lines[4].text, "[0] kVekGetErrorInfo:Sym=UNKNOWN");
  EXPECT_EQ(lines[5].text, "[0] kVekGetErrorInfo Return 0xffffffff");
  for (const auto& line : lines) {
    EXPECT_EQ(line.level, llTrace);
    EXPECT_EQ(line.file, "RmErr");
  }
}

TEST(ErrorInfo, NestedCallTracesToTheDefaultModuleWithTheRawId) {
  FakeLogModule kernel(VEKMOD_KERNEL_API);
  FakeLogModule fallback(VEKMOD_DEFAULT);
  RMTLSDATA* record = GetRmTLSData();
  record->m_SID = 4000;  // beyond the collection ids; printed as it is
  // Raises the depth to 1, so the call below counts as nested and traces to the default module,
  // not to the kernel one.
  open_apilevel(VEKMOD_OUTER_API, 0);
  EXPECT_EQ(RmGetErrorInfo(API_PARAMETER_ERR, nullptr), RCI_OTHER);
  close_apilevel();
  record->m_SID = 0;
  EXPECT_TRUE(kernel.Take().empty());
  const auto texts = fallback.TakeTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "[4000] kVekGetErrorInfo:Sym=API_PARAMETER_ERR");
  EXPECT_EQ(texts[2], "[4000] kVekGetErrorInfo Return 0x8");
}

}  // namespace
