// Test fixture: every test runs in a fresh folder of its own below the scratch
// folder, removed again at tear-down.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "recordfile/RecordFileTest.h"

namespace rftest {

class ScratchTest : public RecordFileTest {
 protected:
  void SetUp() override {
    RecordFileTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_home = std::filesystem::current_path();
    m_folder = m_home / (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::create_directory(m_folder);
    ASSERT_EQ(chdir(m_folder.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(m_home.c_str()), 0);
    std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove_all(m_folder);
  }

  std::filesystem::path m_home;
  std::filesystem::path m_folder;  // the current folder while the test runs
};

}  // namespace rftest
