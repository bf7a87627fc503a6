// libFuzzer target for the log configuration reader: every input is parsed as a
// configuration file into a fresh record. Hostile text must give E_FAIL or a
// record, never a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "logman/LogConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vek::log::ConfigContext context;
  context.libraryFolder = "/lib/vantrel/";
  context.userFolder = "/home/u/.local/share/";
  context.iniFolder = "/etc/vantrel/";
  context.processBaseName = "host";
  context.processId = 4242;
  vek::log::CLogConfig config;
  vek::log::ConfigError error;
  vek::log::ParseConfigText(std::string_view(reinterpret_cast<const char*>(data), size), context, config, &error);
  return 0;
}
