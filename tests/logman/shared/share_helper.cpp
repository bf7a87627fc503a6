// Second process of the shared log-file tests: one log manager of its own, loaded
// from a configuration file, driven by commands on its standard input, one answer
// line per command.
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "LogMan.h"
#include "logman/LogManager.h"
#include "platform/ProcessInfo.h"

using namespace vek::log;

int main() {
  CLogManager* manager = nullptr;
  ILogModule* module = nullptr;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string answer = "ok";
    if (command == "load") {
      // load <ini> <module>: loads the configuration and creates the module.
      std::string ini, name;
      in >> ini >> name;
      manager = new CLogManager();
      const HRESULT hr = manager->LoadConfig(ini.c_str());
      if (hr == S_OK) manager->CreateModule(name.c_str(), &module);
      CLogFileService& service = manager->Service();
      answer = "loaded " + std::to_string(hr == S_OK && module != nullptr) + " slot " +
               std::to_string(service.OwnSlot()) + " server " + std::to_string(service.ServerSlot());
    } else if (command == "log") {
      std::string text;
      in >> text;
      answer = module != nullptr && module->Print(4, "src.c", 12, "%s", text.c_str()) == S_OK ? "logged" : "failed";
    } else if (command == "logto") {
      // logto <module> <text>: through another module, made on request.
      std::string name, text;
      in >> name >> text;
      ILogModule* other = nullptr;
      answer = manager->CreateModule(name.c_str(), &other) == S_OK && other != nullptr &&
                       other->Print(4, "src.c", 12, "%s", text.c_str()) == S_OK
                   ? "logged"
                   : "failed";
      if (other != nullptr) other->Release();
    } else if (command == "path") {
      answer = manager->GetProcessName(false);
    } else if (command == "state") {
      CLogFileService& service = manager->Service();
      answer = "slot " + std::to_string(service.OwnSlot()) + " server " + std::to_string(service.ServerSlot()) +
               " monitor " + std::to_string(service.MonitorSlot());
    } else if (command == "wait-server") {
      // Waits (bounded) until a hand-over made the given slot this process's server.
      int32_t want = 0;
      in >> want;
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (manager->Service().ServerSlot() != want && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      answer = "server " + std::to_string(manager->Service().ServerSlot());
    } else if (command == "peers") {
      answer = "peers";
      for (int32_t slot : manager->Service().PeerSlots()) answer += " " + std::to_string(slot);
    } else if (command == "pid") {
      answer = std::to_string(vek::platform::current_process_id());
    } else if (command == "release") {
      if (module != nullptr) module->Release();
      module = nullptr;
      if (manager != nullptr) manager->Release();
      manager = nullptr;
      answer = "released";
    } else if (command == "exit") {
      break;
    } else {
      answer = "unknown " + command;
    }
    std::cout << answer << std::endl;
  }
  if (module != nullptr) module->Release();
  if (manager != nullptr) manager->Release();
  return 0;
}
