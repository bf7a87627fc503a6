// Fixture of the shared log-file tests: a runtime folder of the test's own,
// configuration files for managers that log through the service, managers and
// modules of this process, and bare endpoints of the service's area.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "LogMan.h"
#include "logman/LogFileService.h"
#include "logman/LogManager.h"
#include "logman/LogTestUtil.h"
#include "platform/named/NamedFixture.h"

class ShareFixture : public NamedFixture {
 protected:
  void TearDown() override {
    for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it) (*it)->Release();
    for (auto it = m_managers.rbegin(); it != m_managers.rend(); ++it) (*it)->Release();
    for (auto& e : m_endpoints) e->Close();
  }

  // Writes <stem>.ini for a log file name, with multiprocess logging and modules
  // made on request; lines read "<number> <message>". Returns its path.
  static std::string Ini(const std::string& stem, const std::string& logName, const std::string& extra = "") {
    const std::string path = "./" + stem + ".ini";
    logtest::WriteFile(path, "logfilename = \"" + logName +
                                 "\"\nmultiprocess = on\nautocreatemodules = on\n"
                                 "messageformat = lognumber \" \" message crnl\n" +
                                 extra);
    return path;
  }

  vek::log::CLogManager* Manager(const std::string& ini) {
    auto* manager = new vek::log::CLogManager();
    m_managers.push_back(manager);
    EXPECT_EQ(S_OK, manager->LoadConfig(ini.c_str()));
    return manager;
  }
  ILogModule* Module(vek::log::CLogManager* manager, const char* name) {
    ILogModule* module = nullptr;
    EXPECT_EQ(S_OK, manager->CreateModule(name, &module));
    if (module != nullptr) m_modules.push_back(module);
    return module;
  }
  // Releases a manager made by Manager (and the modules made on it) before TearDown.
  void Release(vek::log::CLogManager* manager) {
    for (auto it = m_modules.begin(); it != m_modules.end();) {
      ILogMan* owner = nullptr;
      (*it)->GetLogManager(&owner);
      if (owner == manager) {
        (*it)->Release();
        it = m_modules.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = m_managers.begin(); it != m_managers.end(); ++it) {
      if (*it == manager) {
        m_managers.erase(it);
        manager->Release();
        return;
      }
    }
  }

  static vek::log::ChannelGeometry LogGeometry(uint32_t slots = vek::log::kLogSlots) {
    vek::log::ChannelGeometry g{slots, vek::log::kLogCellBytes, sizeof(vek::log::LogSlotInfo),
                                vek::log::kLogMappingBytes, {}};
    std::memcpy(g.name, vek::log::kLogAreaName, sizeof vek::log::kLogAreaName);
    return g;
  }
  // A bare endpoint of the service's area; its Open result goes to *result.
  vek::log::CMsgChannel* Endpoint(const vek::log::ChannelCommand* table = nullptr, int* result = nullptr,
                                  uint32_t slots = vek::log::kLogSlots) {
    m_endpoints.push_back(std::make_unique<vek::log::CMsgChannel>());
    vek::log::CMsgChannel* e = m_endpoints.back().get();
    e->SetGeometry(LogGeometry(slots));
    const int opened = e->Open();
    if (result != nullptr) *result = opened;
    // As the service does when it makes the area: no monitor.
    if (opened == vek::log::kChannelCreated) *static_cast<uint32_t*>(e->Cell()) = vek::log::kNoSlot;
    if (opened != vek::log::kChannelFailed && table != nullptr) e->SetCommandTable(table);
    return e;
  }

  // One request from a bare endpoint: lock, connect, request with input bytes, send.
  static bool Request(vek::log::CMsgChannel* from, int32_t to, uint32_t command, const void* input = nullptr,
                      int32_t n = 0, uint32_t timeout_ms = 5000) {
    vek::log::CChannelLock lock(*from);
    if (!lock.Held() || !from->Connect(to) || !from->BeginRequest(command, static_cast<uint32_t>(to))) {
      return false;
    }
    if (n != 0) from->PutData(input, n);
    return from->SendAndWait(timeout_ms);
  }

 private:
  std::vector<vek::log::CLogManager*> m_managers;
  std::vector<ILogModule*> m_modules;
  std::vector<std::unique_ptr<vek::log::CMsgChannel>> m_endpoints;
};
