// Test helper: collects the texts passed to the invalid-parameter callback while
// it is alive, and restores the previous callback afterwards.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "RmCallback.h"

class ReportCapture {
 public:
  ReportCapture() { m_previous = set_invalid_parameter_CB(&ReportCapture::Collect); }
  ~ReportCapture() { set_invalid_parameter_CB(m_previous); }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // The texts reported so far, in order; clears the list.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<std::string> out;
    out.swap(Texts());
    return out;
  }

 private:
  static void Collect(const char* text) {
    std::lock_guard<std::mutex> lock(Mutex());
    Texts().emplace_back(text);
  }
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Texts() {
    static std::vector<std::string> v;
    return v;
  }
  VEK_INVALID_PARAMETER_CB m_previous;
};
