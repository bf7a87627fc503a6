// Log line throughput into the log file, against spdlog's basic file sink with a
// flush after every line, and the cost of a line below the module's threshold.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "LogMan.h"
#include "logman/LogManager.h"

namespace {

// A scratch folder for the files of one benchmark, removed afterwards.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/vantrel-log-bench-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern then holds the real path. On failure the
    // current folder serves instead, and the destructor must leave that one alone.
    m_dir = mkdtemp(pattern) != nullptr ? pattern : ".";
  }
  ~Scratch() {
    std::string command = "rm -rf '" + m_dir + "'";
    if (m_dir != ".") std::system(command.c_str());
  }
  std::string Path(const char* name) const { return m_dir + "/" + name; }

 private:
  std::string m_dir;
};

// Writes a configuration, loads a manager from it and holds two modules. Declare it after its
// Scratch, as the benchmarks do: destruction runs in reverse, so the manager lets go of the log
// file before the folder is removed.
struct Logging {
  explicit Logging(const Scratch& scratch, const char* extra) {
    std::string ini = scratch.Path("bench.ini");
    std::string config =
        "logfilename = \"" + scratch.Path("bench.log") +
        "\" autocreatemodules = on\n"
        // The content of spdlog's default line: date and time, module, level, message.
        "messageformat = date \" \" time \" [\" modulename \"] [\" level \"] \" message crnl\n"
        "begin_moduledef name = core loglevel = warning end_moduledef\n" +
        extra;
    FILE* f = std::fopen(ini.c_str(), "w");
    std::fputs(config.c_str(), f);
    // Closing flushes the text to disk, which has to happen before LoadConfig reads the file.
    std::fclose(f);
    manager = new vek::log::CLogManager();
    manager->LoadConfig(ini.c_str());
    // The configuration has no definition for bench, which relies on autocreatemodules; core is
    // defined there with the threshold warning.
    manager->CreateModule("bench", &module);
    manager->CreateModule("core", &core);
  }
  ~Logging() {
    // Modules are released before the manager that created them; a pointer still null from a
    // failed creation is skipped.
    if (module != nullptr) module->Release();
    if (core != nullptr) core->Release();
    manager->Release();
  }
  vek::log::CLogManager* manager = nullptr;
  ILogModule* module = nullptr;
  ILogModule* core = nullptr;
};

void BM_LogLine_FileKeptOpen(benchmark::State& state) {
  Scratch scratch;
  Logging logging(scratch, "");
  int i = 0;
  for (auto _ : state) logging.module->Print(llEvent, __FILE__, __LINE__, "value %d of %s", ++i, "the batch");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLine_FileKeptOpen);

void BM_LogLine_FileClosedEachLine(benchmark::State& state) {
  Scratch scratch;
  // The extra line is appended to the shared configuration, so closefile is the one setting that
  // differs from the run above.
  Logging logging(scratch, "closefile = on\n");
  int i = 0;
  for (auto _ : state) logging.module->Print(llEvent, __FILE__, __LINE__, "value %d of %s", ++i, "the batch");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLine_FileClosedEachLine);

void BM_Spdlog_BasicFileFlushEachLine(benchmark::State& state) {
  Scratch scratch;
  auto logger = spdlog::basic_logger_mt("bench", scratch.Path("spd.log"), true);
  // Trace is the lowest level, so the info lines below trigger a flush too.
  logger->flush_on(spdlog::level::trace);
  int i = 0;
  for (auto _ : state) logger->info("value {} of {}", ++i, "the batch");
  state.SetItemsProcessed(state.iterations());
  // spdlog keeps loggers in a global registry and throws on a duplicate name. The library may call
  // this function several times while it settles the iteration count, so the name must be freed.
  spdlog::drop("bench");
}
BENCHMARK(BM_Spdlog_BasicFileFlushEachLine);

void BM_LogLine_BelowThreshold(benchmark::State& state) {
  Scratch scratch;
  Logging logging(scratch, "");
  int i = 0;
  // llTrace lies below core's warning threshold, so the time is that of the call, its arguments
  // and the rejection.
  for (auto _ : state) logging.core->Print(llTrace, __FILE__, __LINE__, "value %d of %s", ++i, "the batch");
}
BENCHMARK(BM_LogLine_BelowThreshold);

void BM_Spdlog_BelowLevel(benchmark::State& state) {
  Scratch scratch;
  auto logger = spdlog::basic_logger_mt("below", scratch.Path("spd.log"), true);
  logger->set_level(spdlog::level::warn);
  int i = 0;
  for (auto _ : state) logger->trace("value {} of {}", ++i, "the batch");
  spdlog::drop("below");
}
BENCHMARK(BM_Spdlog_BelowLevel);

}  // namespace

BENCHMARK_MAIN();
