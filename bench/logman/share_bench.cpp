// A line of a client of the shared log file (line stamp and write-line exchanges
// with its server, which writes the line) against the same line written by the
// server itself. Both managers live in this process; the exchanges go through the
// named objects and the server's receive thread as between processes. Files and
// named objects go to a folder made for the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "LogMan.h"
#include "logman/LogManager.h"
#include "platform/Folders.h"

using vek::log::CLogManager;

namespace {

CLogManager* g_server = nullptr;
CLogManager* g_client = nullptr;
ILogModule* g_serverModule = nullptr;
ILogModule* g_clientModule = nullptr;

CLogManager* Load(const char* ini) {
  std::ofstream(ini) << "logfilename = \"bench.log\"\nmultiprocess = on\nautocreatemodules = on\n";
  auto* manager = new CLogManager();
  return manager->LoadConfig(ini) == S_OK ? manager : nullptr;
}

bool Start() {
  std::string folder = vek::platform::temp_folder() + "/vantrel-share-bench-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0) return false;
  ::setenv("VANTREL_RUNTIME_DIR", (folder + "/rt").c_str(), 1);
  g_server = Load("./server.ini");
  g_client = Load("./client.ini");
  if (g_server == nullptr || g_client == nullptr || !g_client->Service().IsClient()) return false;
  return g_server->CreateModule("bench", &g_serverModule) == S_OK &&
         g_client->CreateModule("bench", &g_clientModule) == S_OK;
}

void BM_ServerLine(benchmark::State& state) {
  for (auto _ : state) g_serverModule->Print(4, "bench.c", 1, "line %d", 42);
}
BENCHMARK(BM_ServerLine);

void BM_ClientLine(benchmark::State& state) {
  for (auto _ : state) g_clientModule->Print(4, "bench.c", 1, "line %d", 42);
}
BENCHMARK(BM_ClientLine);

}  // namespace

int main(int argc, char** argv) {
  if (!Start()) {
    std::fprintf(stderr, "cannot set up the shared log file\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_clientModule->Release();
  g_serverModule->Release();
  g_client->Release();
  g_server->Release();
  return 0;
}
