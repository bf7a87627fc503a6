// Internal: the file manager's timing report. While the file manager runs, the
// file-manager log module's variable "FmTiming" is bound to one boolean; when it
// is true at the stop, the time on the calling thread's timer of that module is
// written as one trace line.
#pragma once

class CLog {
 public:
  CLog() = default;
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;
  // Writes the report when still active.
  virtual ~CLog();

  // Resets the thread timer and binds and reads "FmTiming" (when the module is
  // set); active from then on.
  void Start();
  // The report line when "FmTiming" is true, then the variable is unbound;
  // inactive from then on.
  void Report();
  bool Active() const noexcept { return m_active; }

  // The boolean bound to "FmTiming"; false at load.
  static bool& TimingFlag() noexcept;

 private:
  bool m_active = false;
};
