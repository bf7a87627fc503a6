// Test helper: a second process that holds one checked stream and obeys the
// commands of stream_peer_helper.cpp, answered line by line over pipes (no sleeps:
// every step waits for the peer's reply).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

class CStreamPeer {
 public:
  CStreamPeer() {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return;
    if (pipe(fromChild) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    m_pid = fork();
    if (m_pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[0]);
      close(toChild[1]);
      close(fromChild[0]);
      close(fromChild[1]);
      execl(FM_STREAM_PEER, FM_STREAM_PEER, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    m_in = fdopen(toChild[1], "w");
    m_out = fdopen(fromChild[0], "r");
    m_ready = Line() == "ready";
  }
  ~CStreamPeer() { End(); }
  CStreamPeer(const CStreamPeer&) = delete;
  CStreamPeer& operator=(const CStreamPeer&) = delete;

  bool Ready() const { return m_ready; }

  // Sends one command and returns the peer's code (0xFFFFFFFF when it gave none).
  uint32_t Do(const std::string& command) {
    if (m_in == nullptr) return 0xFFFFFFFFu;
    std::fprintf(m_in, "%s\n", command.c_str());
    std::fflush(m_in);
    const std::string reply = Line();
    return reply.empty() ? 0xFFFFFFFFu : static_cast<uint32_t>(std::stoul(reply, nullptr, 16));
  }
  uint32_t Open(uint32_t mode, const std::string& path) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", mode);
    return Do(std::string("open ") + hex + " " + path);
  }

  // Ends the peer without letting it close or unlock anything.
  void Kill() {
    if (m_pid > 0) kill(m_pid, SIGKILL);
    End();
  }
  // Ends its input: the peer closes its stream and exits.
  void End() {
    if (m_in != nullptr) fclose(m_in);
    m_in = nullptr;
    if (m_out != nullptr) fclose(m_out);
    m_out = nullptr;
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  std::string Line() {
    char line[256];
    if (m_out == nullptr || std::fgets(line, sizeof line, m_out) == nullptr) return "";
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }

  pid_t m_pid = -1;
  FILE* m_in = nullptr;
  FILE* m_out = nullptr;
  bool m_ready = false;
};
