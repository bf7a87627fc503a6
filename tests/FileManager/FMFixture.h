// Test helper: a started file manager and a fresh folder for each test, both gone
// again at tear-down; small helpers to make and read files beside it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FileManager/CManager.h"

class FMFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0u, StartFileManager());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = std::filesystem::absolute(std::string("fm-") + info->test_suite_name() + "-" + info->name() + "-" +
                                      std::to_string(getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    EXPECT_EQ(0u, StopFileManager());
    std::error_code ignored;
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_dir, ignored);
  }

  // The path of name inside the test's folder, as UTF-8 and as UTF-16.
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  std::u16string WPath(const std::string& name) const {
    const std::string p = Path(name);
    return std::u16string(p.begin(), p.end());
  }
  void Make(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string Content(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

  std::filesystem::path m_dir;
};
