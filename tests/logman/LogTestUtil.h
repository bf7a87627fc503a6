// Helpers of the log manager tests: files in the scratch folder, and a manager
// loaded from a configuration text.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LogMan.h"
#include "logman/LogManager.h"

namespace logtest {

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Text after the log header (the first four lines the manager writes).
inline std::string Body(const std::string& text) {
  size_t at = 0;
  for (int i = 0; i < 4 && at != std::string::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? std::string() : text.substr(at);
}

// A manager of its own (not the process's singleton), loaded from config.
class ManagerFixture : public ::testing::Test {
 protected:
  void Load(const std::string& config, const char* iniName = "test.ini") {
    WriteFile(iniName, config);
    m_manager = new vek::log::CLogManager();
    ASSERT_EQ(S_OK, m_manager->LoadConfig((std::string("./") + iniName).c_str()));
  }
  ILogModule* Module(const char* name) {
    ILogModule* module = nullptr;
    EXPECT_EQ(S_OK, m_manager->CreateModule(name, &module));
    if (module != nullptr) m_modules.push_back(module);
    return module;
  }
  void TearDown() override {
    for (ILogModule* module : m_modules) module->Release();
    if (m_manager != nullptr) m_manager->Release();
  }

  vek::log::CLogManager* m_manager = nullptr;
  std::vector<ILogModule*> m_modules;
};

}  // namespace logtest
