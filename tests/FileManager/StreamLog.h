// Test helper: a fake file-manager log module that also assembles stream lines
// (lmBegin ... lmEnd) the way a log module does: lmSource makes the next text the
// source file and the next number the source line, level manipulators set the
// level, other pieces append. It answers "FmTiming" with a value the test chooses
// and reports a fixed thread timer.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "RmStrHolders.h"
#include "common/FakeLogModule.h"

class StreamLog : public FakeLogModule {
 public:
  StreamLog() : FakeLogModule(VEKMOD_FILES) {}

  std::optional<bool> timing;   // the value of "FmTiming"; unset: the variable is unknown
  unsigned threadTicks = 1500;  // what the thread timer holds
  int unbinds = 0;

  ILogModule& operator<<(ELogManip m) override {
    std::lock_guard<std::mutex> lock(m_lock);
    Pending& p = m_pending[std::this_thread::get_id()];
    switch (m) {
      case lmBegin:
        p = Pending();
        p.open = true;
        break;
      case lmSource: p.source = 1; break;
      case lmFatalError: p.level = 1; break;
      case lmError: p.level = 2; break;
      case lmAssert: p.level = 3; break;
      case lmEvent: p.level = 4; break;
      case lmWarning: p.level = 5; break;
      case lmTrace: p.level = 6; break;
      case lmEnd:
        if (p.open) {
          Pending done = p;
          p = Pending();
          m_lock.unlock();
          LogLine(done.level, done.file.c_str(), done.line, done.text.c_str());
          m_lock.lock();
        }
        break;
    }
    return *this;
  }
  ILogModule& operator<<(const char* text) override {
    std::lock_guard<std::mutex> lock(m_lock);
    Pending& p = m_pending[std::this_thread::get_id()];
    if (p.source == 1) {
      p.file = text != nullptr ? text : "null";
      p.source = 2;
    } else {
      p.text += text != nullptr ? text : "null";
    }
    return *this;
  }
  ILogModule& operator<<(const char16_t* text) override {
    Utf8Str narrow(text != nullptr ? text : u"null");
    return Append(narrow.u8() != nullptr ? narrow.u8() : "");
  }
  ILogModule& operator<<(int v) override { return Number(v); }
  ILogModule& operator<<(long v) override { return Number(v); }
  ILogModule& operator<<(unsigned int v) override { return Number(v); }
  ILogModule& operator<<(size_t v) override { return Number(static_cast<long long>(v)); }
  ILogModule& operator<<(bool v) override { return Append(v ? "true" : "false"); }
  ILogModule& operator<<(char v) override { return Append(std::string(1, v)); }

  HRESULT GetVarBool(const char* name, bool* value) override {
    if (std::string(name) != "FmTiming" || !timing) return E_FAIL;
    *value = *timing;
    return S_OK;
  }
  HRESULT BindVarBool(const char*, bool*) override { return S_OK; }
  HRESULT UnbindVar(const char*) override {
    ++unbinds;
    return S_OK;
  }
  HRESULT GetThreadTimer(unsigned* ticks) override {
    *ticks = threadTicks;
    return S_OK;
  }

 private:
  struct Pending {
    bool open = false;
    int level = 6;
    int source = 0;
    std::string file;
    int line = 0;
    std::string text;
  };
  ILogModule& Append(const std::string& piece) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending[std::this_thread::get_id()].text += piece;
    return *this;
  }
  template <class T>
  ILogModule& Number(T v) {
    std::lock_guard<std::mutex> lock(m_lock);
    Pending& p = m_pending[std::this_thread::get_id()];
    if (p.source == 2) {
      p.line = static_cast<int>(v);
      p.source = 0;
    } else {
      p.text += std::to_string(v);
    }
    return *this;
  }

  std::mutex m_lock;
  std::map<std::thread::id, Pending> m_pending;
};
