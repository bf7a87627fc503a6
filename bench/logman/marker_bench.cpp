// The cost of a marker begin/end pair that writes nothing, against a pair of
// empty function calls: a marker the configuration leaves inactive, a module
// without markers, and an active marker this thread has not activated.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "LogMan.h"
#include "logman/LogManager.h"

namespace {

// A configuration file in a scratch folder and a manager loaded from it.
class MarkerLogging {
 public:
  MarkerLogging() {
    char pattern[] = "/tmp/vantrel-marker-bench-XXXXXX";
    m_dir = mkdtemp(pattern) != nullptr ? pattern : ".";
    std::string ini = m_dir + "/bench.ini";
    std::string config = "logfilename = \"" + m_dir +
                         "/bench.log\"\n"
                         "begin_moduledef name = core loglevel = fatalerror\n"
                         "  begin_marker name = sleeping options = timing indent end_marker\n"
                         "  begin_marker name = step state = active options = timing indent end_marker\n"
                         "end_moduledef\n"
                         "begin_moduledef name = plain loglevel = fatalerror end_moduledef\n";
    FILE* f = std::fopen(ini.c_str(), "w");
    std::fputs(config.c_str(), f);
    std::fclose(f);
    m_manager = new vek::log::CLogManager();
    m_manager->LoadConfig(ini.c_str());
    m_manager->CreateModule("core", &module);
    m_manager->CreateModule("plain", &plain);
  }
  ~MarkerLogging() {
    if (module != nullptr) module->Release();
    if (plain != nullptr) plain->Release();
    m_manager->Release();
    std::string command = "rm -rf '" + m_dir + "'";
    if (m_dir != ".") std::system(command.c_str());
  }
  ILogModule* module = nullptr;  // one inactive and one active marker
  ILogModule* plain = nullptr;   // no markers

 private:
  std::string m_dir;
  vek::log::CLogManager* m_manager = nullptr;
};

// One begin/end pair of marker name on the module picked from the logging.
void RunPairs(benchmark::State& state, ILogModule* MarkerLogging::*module, const char* name) {
  MarkerLogging logging;
  ILogModule* m = logging.*module;
  for (auto _ : state) {
    m->MarkerBegin(name, __FILE__, __LINE__);
    m->MarkerEnd(name, __FILE__, __LINE__);
  }
}

void BM_MarkerPair_Inactive(benchmark::State& state) { RunPairs(state, &MarkerLogging::module, "sleeping"); }
BENCHMARK(BM_MarkerPair_Inactive);

void BM_MarkerPair_ModuleWithoutMarkers(benchmark::State& state) {
  RunPairs(state, &MarkerLogging::plain, "sleeping");
}
BENCHMARK(BM_MarkerPair_ModuleWithoutMarkers);

void BM_MarkerPair_NotActivatedOnThread(benchmark::State& state) {
  RunPairs(state, &MarkerLogging::module, "step");
}
BENCHMARK(BM_MarkerPair_NotActivatedOnThread);

__attribute__((noinline)) void EmptyCall(const char* name, const char* file, int line) {
  benchmark::DoNotOptimize(name);
  benchmark::DoNotOptimize(file);
  benchmark::DoNotOptimize(line);
}

void BM_EmptyCallPair(benchmark::State& state) {
  for (auto _ : state) {
    EmptyCall("sleeping", __FILE__, __LINE__);
    EmptyCall("sleeping", __FILE__, __LINE__);
  }
}
BENCHMARK(BM_EmptyCallPair);

}  // namespace

BENCHMARK_MAIN();
