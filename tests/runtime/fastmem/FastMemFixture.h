// Test helper: a fixture that starts every test on a fresh small-block allocator
// (tables rebuilt, no chunks), so that counts of blocks and chunks are exact.
#pragma once

#include <gtest/gtest.h>

#include "Engine/Include/RmFastMem.h"
#include "runtime/FastMemState.h"

class FastMemTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  static void Reset() {
    UnInitFastMem();
    ASSERT_EQ(vek::fastmem::counts().chunks_mapped, 0u) << "a stop must unmap every chunk";
    ASSERT_TRUE(InitFastMem());
  }
};
