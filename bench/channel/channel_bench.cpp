// Round trip of a small command between two processes through the message channel,
// against a pipe ping-pong between the same two processes. The benchmark starts
// itself again as the peer: its receive thread answers the channel, its main thread
// echoes the pipe. Named objects go to a runtime folder made for the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "logman/MsgChannel.h"
#include "platform/Folders.h"

// Runs the same program in two roles and times a 4-byte counter going to the second process and
// back. Start makes the scratch folder, opens the channel, spawns the peer and blocks until the
// peer's slot number arrives on its pipe. The two benchmarks then use that one peer through
// g_channel and g_peer, and Stop ends it by closing its input. Start must succeed before the
// benchmarks run, and Stop must follow them.
extern char** environ;

using namespace vek::log;

namespace {

constexpr int32_t kEcho = 1;

vek::log::ChannelGeometry Geometry() {
  ChannelGeometry g{20, 4, 12, 12288, {}};
  std::strcpy(g.name, "BenchChannel");
  return g;
}

// Connects back to the sender's slot, then copies the word from request to reply. The fixed 4
// bytes match both sizes in the kTable row and the uint32_t the benchmark sends.
int Echo(ChannelMailbox* box, CMsgChannel* endpoint, void* in, void* out) {
  endpoint->Connect(static_cast<int32_t>(box->source));
  std::memcpy(out, in, 4);
  return 1;
}

const ChannelCommand kTable[] = {{kEcho, 4, 4, &Echo, nullptr}, {-1, 0, 0, nullptr, nullptr}};

// The peer: an endpoint whose slot goes out first, then a pipe echo until EOF.
int RunPeer() {
  CMsgChannel channel;
  channel.SetGeometry(Geometry());
  if (channel.Open() == kChannelFailed) return 1;
  channel.SetCommandTable(kTable);
  const int32_t slot = channel.OwnSlot();
  // Sent after the command table is set, so once the parent has read the slot the peer can already
  // answer kEcho.
  if (::write(1, &slot, sizeof slot) != sizeof slot) return 1;
  uint32_t word;
  while (::read(0, &word, sizeof word) == sizeof word) {
    if (::write(1, &word, sizeof word) != sizeof word) break;
  }
  channel.Close();
  return 0;
}

struct Peer {
  pid_t pid = -1;
  int to = -1;    // its standard input
  int from = -1;  // its standard output
  int32_t slot = -1;
};

Peer g_peer;
CMsgChannel* g_channel = nullptr;
std::string g_folder;

bool Start() {
  std::string folder = vek::platform::temp_folder() + "/vantrel-bench-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return false;
  g_folder = folder;
  ::setenv("VANTREL_RUNTIME_DIR", (g_folder + "/rt").c_str(), 1);
  g_channel = new CMsgChannel;
  g_channel->SetGeometry(Geometry());
  if (g_channel->Open() == kChannelFailed) return false;
  int in[2], out[2];
  // Close-on-exec keeps the pipe ends out of the peer, except the dup2 copies on 0 and 1. If the
  // peer inherited in[1], it would never see EOF and Stop would hang in waitpid.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char self[] = "/proc/self/exe";
  char mode[] = "--peer";
  char* argv[] = {self, mode, nullptr};
  const int spawned = posix_spawn(&g_peer.pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  g_peer.to = in[1];
  g_peer.from = out[0];
  // The parent's copy of out[1] is closed by now, so a peer that exits early makes this read
  // return 0 instead of blocking.
  return spawned == 0 && ::read(g_peer.from, &g_peer.slot, sizeof g_peer.slot) == sizeof g_peer.slot;
}

void Stop() {
  ::close(g_peer.to);
  ::close(g_peer.from);
  if (g_peer.pid > 0) ::waitpid(g_peer.pid, nullptr, 0);
  delete g_channel;
  vek::platform::empty_folder_path(g_folder.c_str());
  ::rmdir(g_folder.c_str());
}

void BM_ChannelRoundTrip(benchmark::State& state) {
  CMsgChannel& c = *g_channel;
  uint32_t word = 0;
  for (auto _ : state) {
    CChannelLock lock(c);
    // Connects when there is no connection yet, so later iterations normally pay just for the
    // check.
    if (!c.IsConnected(g_peer.slot)) c.Connect(g_peer.slot);
    c.BeginRequest(kEcho, static_cast<uint32_t>(g_peer.slot));
    c.PutData(&word, sizeof word);
    if (!lock.Held() || !c.SendAndWait(1000)) {
      state.SkipWithError("exchange failed");
      break;
    }
    c.GetData(&word, sizeof word);
    ++word;
  }
  benchmark::DoNotOptimize(word);
}
// Wall time is used because much of a round trip passes in the other process.
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime();

void BM_Peer_PipePingPong(benchmark::State& state) {
  uint32_t word = 0;
  for (auto _ : state) {
    if (::write(g_peer.to, &word, sizeof word) != sizeof word ||
        ::read(g_peer.from, &word, sizeof word) != sizeof word) {
      state.SkipWithError("pipe failed");
      break;
    }
    ++word;
  }
  benchmark::DoNotOptimize(word);
}
BENCHMARK(BM_Peer_PipePingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--peer") == 0) return RunPeer();
  benchmark::Initialize(&argc, argv);
  if (!Start()) {
    std::fprintf(stderr, "could not start the peer process\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Stop();
  return 0;
}
