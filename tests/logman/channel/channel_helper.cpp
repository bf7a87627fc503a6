// Second process of the channel tests: one endpoint with the test command table,
// driven by commands on its standard input, one answer line per command.
#include <iostream>
#include <sstream>
#include <string>

#include "ChannelCommands.h"

using namespace vek::log;

namespace {

// One exchange as the calling order has it; the reply text, or "failed".
std::string Send(CMsgChannel& channel, int32_t target, uint32_t command, const std::string& text,
                 uint32_t timeout_ms) {
  CChannelLock lock(channel);
  if (!lock.Held()) return "failed lock";
  if (!channel.IsConnected(target) && !channel.Connect(target)) return "failed connect";
  if (!channel.BeginRequest(command, static_cast<uint32_t>(target))) return "failed begin";
  channel.PutData(text.c_str(), -1);
  if (!channel.SendAndWait(timeout_ms)) return "failed send";
  char reply[12288];
  channel.GetData(reply, -1);
  return std::string("reply ") + reply;
}

}  // namespace

int main() {
  CMsgChannel channel;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string answer = "ok";
    if (command == "open") {
      ChannelGeometry g = chantest::LogGeometry();
      uint32_t slots = 0;
      if (in >> slots) g.slots = slots;
      channel.SetGeometry(g);
      const int result = channel.Open();
      if (result != kChannelFailed) channel.SetCommandTable(chantest::kTable);
      answer = "opened " + std::to_string(result) + " " + std::to_string(channel.OwnSlot());
    } else if (command == "send") {
      int32_t target = 0;
      uint32_t id = 0;
      std::string text;
      uint32_t timeout_ms = 5000;
      in >> target >> id >> text;
      in >> timeout_ms;
      answer = Send(channel, target, id, text, timeout_ms);
    } else if (command == "lock") {
      answer = channel.Lock() ? "locked" : "timeout";
    } else if (command == "unlock") {
      channel.Unlock();
    } else if (command == "close") {
      answer = "closed " + std::to_string(channel.Close());
    } else if (command == "exit") {
      break;
    } else {
      answer = "unknown " + command;
    }
    std::cout << answer << std::endl;
  }
  channel.Close();
  return 0;
}
