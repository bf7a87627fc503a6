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
