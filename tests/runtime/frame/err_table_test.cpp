// The error table: one row per code, lookups by code and by symbol, and the
// exception record's defaults and serial numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Engine/Include/VekErr.h"
#include "runtime/RmErrTable.h"

namespace {

TEST(ErrTable, EveryRowIsWellFormedUniqueAndFoundBothWays) {
  const errsym* table = vek::error_table();
  const size_t rows = vek::error_table_rows();
  ASSERT_EQ(rows, 465u);
  EXPECT_EQ(table[0].code, VEK_OK);
  EXPECT_STREQ(table[0].symbol, "VEK_OK");
  EXPECT_EQ(table[rows].symbol, nullptr);
  std::set<VEKERR> codes;
  std::set<std::string> symbols;
  for (size_t i = 0; i < rows; ++i) {
    const errsym& row = table[i];
    SCOPED_TRACE(row.symbol);
    EXPECT_TRUE(codes.insert(row.code).second);
    EXPECT_TRUE(symbols.insert(row.symbol).second);
    EXPECT_EQ(row.zero, 0u);
    ASSERT_NE(row.message, nullptr);
    EXPECT_GT(std::strlen(row.message), 0u);
    EXPECT_EQ(row.uiMessage, nullptr);
    if (i > 0) {
      EXPECT_EQ(row.code & 0x7FFF0000u, 0x00040000u);
      EXPECT_NE(row.code & 0xFFu, 0u);
    }
    EXPECT_EQ(FindErrSym(row.code), &row);
    EXPECT_EQ(vek::find_err_sym_by_symbol(row.symbol, std::strlen(row.symbol)), &row);
  }
}

// The table's layout module by module: the modules in table order, each one's rows
// together and by rising number, with its count of rows and of warnings.
TEST(ErrTable, ModulesInTableOrderWithTheirRowsAndWarnings) {
  struct Module {
    int line;
    unsigned byte;
    size_t rows;
    size_t warnings;
    const char* first;
    const char* last;
  };
  const Module kModules[] = {
      {__LINE__, 0x00, 1, 0, "VEK_OK", "VEK_OK"},
      {__LINE__, 0xC1, 30, 1, "FILE_ERR", "FILE_NOMORE_WARN"},
      {__LINE__, 0xC2, 2, 0, "MEM_NOTENOUGH_ERR", "MEM_INVALIDPOINTER_ERR"},
      {__LINE__, 0xC3, 11, 3, "CHR_ILLEGALCODE_ERR", "CHR_LANG_DISABLED_WARN"},
      {__LINE__, 0xC4, 29, 4, "API_INCORRECTMODULEVERSION_ERR", "API_WARNINGS_HAPPENED_WARN"},
      {__LINE__, 0xC5, 88, 12, "RSD_WARN", "RSD_PAPERPICK"},
      {__LINE__, 0xC6, 27, 6, "IMF_READ_ERR", "IMF_FONT_MISSING_WARN"},
      {__LINE__, 0xC7, 43, 16, "IMG_SETTING_ERR", "IMG_TEMPLATEFAILED_WARN"},
      {__LINE__, 0xC8, 3, 0, "PAGE_NOTFOUND_ERR", "PAGE_NOT_IN_PAGESTORE_ERR"},
      {__LINE__, 0xC9, 16, 8, "MGR_ERR", "ZONE_OUTOFTHEIMAGE_ERR"},
      {__LINE__, 0xCA, 9, 0, "DRAV_INIT_ERR", "DRAV_GPFAULT_ERR"},
      {__LINE__, 0xCB, 10, 1, "BAR_ERR", "BAR_NOTSUPPORTED_TYPE_ERR"},
      {__LINE__, 0xCC, 1, 0, "DOT_ERR", "DOT_ERR"},
      {__LINE__, 0xCD, 1, 0, "OMR_ERR", "OMR_ERR"},
      {__LINE__, 0xCE, 2, 1, "HNR_TBSCORRUPTED_ERR", "HNR_SYNTAX_WARN"},
      {__LINE__, 0xCF, 5, 0, "RER_INTERNAL_ERR", "RER_SPECFILE_NOTFOUND_ERR"},
      {__LINE__, 0xD0, 34, 3, "SPL_MEMORY_ERR", "SPL_REGEXP_UNEXPECTED_ERR"},
      {__LINE__, 0xD1, 4, 1, "YORN_INIT_ERR", "YORN_INTERNAL_ERR"},
      {__LINE__, 0xDA, 41, 5, "L_WARNINGS", "L_ERROR_CODEC"},
      {__LINE__, 0xDB, 9, 0, "L_FATALERRORS", "L_FERROR_MISSING"},
      {__LINE__, 0xD2, 1, 0, "KESH_INIT_ERR", "KESH_INIT_ERR"},
      {__LINE__, 0xD3, 1, 0, "MAT_INIT_ERR", "MAT_INIT_ERR"},
      {__LINE__, 0xD4, 1, 0, "BAR_OSK_INIT_ERR", "BAR_OSK_INIT_ERR"},
      {__LINE__, 0xD5, 1, 0, "MTX_INIT_ERR", "MTX_INIT_ERR"},
      {__LINE__, 0xD6, 1, 0, "ZEMB_INIT_ERR", "ZEMB_INIT_ERR"},
      {__LINE__, 0xD7, 1, 0, "ASN_INIT_ERR", "ASN_INIT_ERR"},
      {__LINE__, 0xD8, 1, 0, "TORP_INIT_ERR", "TORP_INIT_ERR"},
      {__LINE__, 0xD9, 11, 2, "STSMN_HANDLE_ERR", "STSMN_NOSESSION_ERR"},
      {__LINE__, 0xC0, 19, 1, "ZOLT_E_NOTALLOWED", "ZOLT_W_ZONEINVALID"},
      {__LINE__, 0xDC, 13, 0, "DOCUMENT_INVALID_ERR", "DOCUMENT_ZOP_NEEDOCR_ERR"},
      {__LINE__, 0xDD, 44, 21, "WORKFLOW_START_ERR", "WORKFLOW_CANCEL_WARN"},
      {__LINE__, 0xDE, 5, 1, "LINK_MORESPACE_ERR", "LINK_FILEEXISTS_ERR"},
  };
  const errsym* table = vek::error_table();
  const size_t rows = vek::error_table_rows();
  size_t at = 0;
  for (const Module& m : kModules) {
    SCOPED_TRACE(m.line);
    const size_t from = at;
    size_t warnings = 0;
    for (; at < rows && ((table[at].code >> 8) & 0xFFu) == m.byte; ++at) {
      if (at > from) {
        EXPECT_GT(table[at].code & 0xFFu, table[at - 1].code & 0xFFu) << table[at].symbol;
      }
      if (table[at].code != VEK_OK && (table[at].code & 0x80000000u) == 0) ++warnings;
    }
    ASSERT_EQ(at - from, m.rows);
    EXPECT_EQ(warnings, m.warnings);
    EXPECT_STREQ(table[from].symbol, m.first);
    EXPECT_STREQ(table[at - 1].symbol, m.last);
  }
  EXPECT_EQ(at, rows);
}

TEST(ErrTable, LookupByCode) {
  const errsym* warn = FindErrSym(0x0004C11Eu);
  ASSERT_NE(warn, nullptr);
  EXPECT_STREQ(warn->symbol, "FILE_NOMORE_WARN");
  EXPECT_STREQ(warn->message, "Internal use only");
  EXPECT_EQ(FindErrSym(0x8004C11Eu), nullptr);  // the warning's number with the error bit
  EXPECT_EQ(FindErrSym(0x8004D013u), nullptr);  // a gap in module 0xD0
  const errsym* mem = FindErrSym(MEM_NOTENOUGH_ERR);
  ASSERT_NE(mem, nullptr);
  EXPECT_STREQ(mem->message, "Not enough memory for this memory operation.");
  // Symbols ending in _WARN or _CONFIDENCE are not warnings by that alone.
  EXPECT_EQ(IMG_ANCHORMOREFOUND_WARN, 0x8004C718u);
  EXPECT_EQ(IMG_MATCHING_LOW_CONFIDENCE, 0x8004C71Au);
  EXPECT_EQ(WORKFLOW_RECCHARS_INF, 0x0004DD0Eu);
}

TEST(ErrTable, LookupBySymbolMatchesExactlyTheGivenLength) {
  struct Case {
    int line;
    const char* text;
    size_t len;
    const char* want;  // null: no row
  };
  const Case kCases[] = {
      {__LINE__, "FILE_ERR", 8, "FILE_ERR"},
      {__LINE__, "FILE_ERR; more text", 8, "FILE_ERR"},  // the text need not end at len
      {__LINE__, "FILE_ER", 7, nullptr},                 // a prefix of FILE_ERR
      {__LINE__, "FILE_ERRX", 9, nullptr},               // FILE_ERR is a prefix of it
      {__LINE__, "file_err", 8, nullptr},                // case-sensitive
      {__LINE__, "FILE_ERR", 0, nullptr},
      {__LINE__, "FILE\0ERR", 8, nullptr},
      {__LINE__, "LINK_FILEEXISTS_ERR", 19, "LINK_FILEEXISTS_ERR"},  // the last row
      {__LINE__, "VEK_OK", 6, "VEK_OK"},                             // row 0, after wrapping
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const errsym* row = vek::find_err_sym_by_symbol(c.text, c.len);
    if (c.want == nullptr) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_STREQ(row->symbol, c.want);
    }
  }
  EXPECT_EQ(vek::find_err_sym_by_symbol(nullptr, 3), nullptr);
}

TEST(ErrTable, RepeatedAndOrderedSymbolLookupsAllHit) {
  // The same symbol twice in a row: the second scan starts after it and wraps round.
  const errsym* first = vek::find_err_sym_by_symbol("STSMN_NOTFOUND_ERR", 18);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(vek::find_err_sym_by_symbol("STSMN_NOTFOUND_ERR", 18), first);
  // Every symbol in table order, then every symbol in reverse order.
  const errsym* table = vek::error_table();
  const size_t rows = vek::error_table_rows();
  for (size_t i = 0; i < rows; ++i)
    EXPECT_EQ(vek::find_err_sym_by_symbol(table[i].symbol, std::strlen(table[i].symbol)), &table[i]);
  for (size_t i = rows; i-- > 0;)
    EXPECT_EQ(vek::find_err_sym_by_symbol(table[i].symbol, std::strlen(table[i].symbol)), &table[i]);
}

TEST(VekException, DefaultsSerialsAndCopies) {
  CVekException a;
  EXPECT_EQ(a.GetErrCode(), VEK_OK);
  EXPECT_STREQ(a.GetSourceFile(), "Unknown");
  EXPECT_EQ(a.GetSourceLine(), -1);
  EXPECT_EQ(a.GetVekModID(), VEKMOD_DEFAULT);
  EXPECT_STREQ(a.GetErrDescription(), "Unspecified error.");
  CVekException b;
  EXPECT_EQ(b.GetID(), a.GetID() + 1);

  b.SetErrCode(FILE_OPEN_ERR);
  b.SetModulInfo("CFile", 42, VEKMOD_FILES);
  CVekException copy(b);
  EXPECT_EQ(copy.GetID(), b.GetID());
  EXPECT_EQ(copy.GetErrCode(), FILE_OPEN_ERR);
  EXPECT_STREQ(copy.GetSourceFile(), "CFile");
  EXPECT_EQ(copy.GetSourceLine(), 42);
  EXPECT_EQ(copy.GetVekModID(), VEKMOD_FILES);
  a = b;
  EXPECT_EQ(a.GetID(), b.GetID());
  EXPECT_EQ(CVekException().GetID(), b.GetID() + 1);  // copies take no serial
}

TEST(VekException, ThrownByValueThroughTheKit) {
  try {
    CVekException e;
    e.SetErrCode(API_PARAMETER_ERR);
    throw e;
  } catch (const CVekException& caught) {
    EXPECT_EQ(caught.GetErrCode(), API_PARAMETER_ERR);
  }
}

}  // namespace
