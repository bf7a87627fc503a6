// Fixture of the channel tests: a runtime folder of the test's own, endpoints with
// the test command table, one exchange as the calling order has it, and a raw view
// of the shared area.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChannelCommands.h"
#include "platform/SharedMemory.h"
#include "platform/named/NamedFixture.h"

class ChannelFixture : public NamedFixture {
 protected:
  void TearDown() override {
    for (auto& e : m_endpoints) e->Close();
    if (m_raw != nullptr) vek::platform::shared_memory_close(m_raw);
  }

  // A new endpoint opened with geometry g; its Open result goes to *result.
  vek::log::CMsgChannel* Endpoint(int* result, const vek::log::ChannelGeometry& g = chantest::LogGeometry()) {
    m_endpoints.push_back(std::make_unique<vek::log::CMsgChannel>());
    vek::log::CMsgChannel* e = m_endpoints.back().get();
    e->SetGeometry(g);
    *result = e->Open();
    if (*result != vek::log::kChannelFailed) e->SetCommandTable(chantest::kTable);
    return e;
  }
  vek::log::CMsgChannel* Endpoint() {
    int result = 0;
    vek::log::CMsgChannel* e = Endpoint(&result);
    EXPECT_NE(vek::log::kChannelFailed, result);
    return e;
  }

  // The area's bytes, through a handle of the test's own.
  uint8_t* Raw(uint32_t size = 12288, const char* name = "LogMapFile") {
    if (m_raw == nullptr) {
      bool created = false;
      m_raw = vek::platform::shared_memory_create(name, size, nullptr, nullptr, &created);
    }
    return m_raw != nullptr ? static_cast<uint8_t*>(vek::platform::shared_memory_address(m_raw)) : nullptr;
  }

  struct Outcome {
    bool sent = false;
    std::string text;  // the data area's text after the exchange
  };
  // Lock, connect, request, text input, send (mode 1 or, with ack, mode 2), read back.
  static Outcome Exchange(vek::log::CMsgChannel* from, int32_t to, uint32_t command, const std::string& text,
                          bool ack = false, uint32_t timeout_ms = 5000) {
    Outcome out;
    vek::log::CChannelLock lock(*from);
    if (!lock.Held()) return out;
    if (!from->IsConnected(to) && !from->Connect(to)) return out;
    if (!from->BeginRequest(command, static_cast<uint32_t>(to))) return out;
    from->PutData(text.c_str(), -1);
    out.sent = ack ? from->SendAndWaitAck(timeout_ms) : from->SendAndWait(timeout_ms);
    std::vector<char> reply(from->Geometry().mappingBytes);
    from->GetData(reply.data(), -1);
    out.text = reply.data();
    return out;
  }

  // Waits (bounded) until the receive thread of slot has handled every ring of its
  // doorbell so far and sleeps again: the doorbell's state word (offset 12 of the
  // event file) reset, then a sleeper (offset 16) counted after that reset.
  bool ServedAndAsleep(int slot) const {
    char name[16];
    std::snprintf(name, sizeof name, "DB_CE%05d", slot);
    const std::string path = FileOf("event", name);
    auto word = [&path](off_t offset) {
      uint32_t v = 0xFFFFFFFFu;
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0 && ::pread(fd, &v, sizeof v, offset) != sizeof v) v = 0xFFFFFFFFu;
      if (fd >= 0) ::close(fd);
      return v;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool reset = false;
    while (std::chrono::steady_clock::now() < give_up) {
      if (!reset) reset = word(12) == 0;
      if (reset && word(16) != 0) return true;
      std::this_thread::yield();
    }
    return false;
  }

  static uint32_t Word(const uint8_t* base, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
  }
  static void SetWord(uint8_t* base, uint32_t offset, uint32_t v) {
    std::memcpy(base + offset, &v, sizeof v);
  }

 private:
  std::vector<std::unique_ptr<vek::log::CMsgChannel>> m_endpoints;
  vek::platform::SharedMemory* m_raw = nullptr;
};
