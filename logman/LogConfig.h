// The log configuration: the record a configuration file is read into, and the
// reader. A file is parsed into a fresh record that the manager takes over only
// when the whole file was read, so a broken file applies nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VekCom.h"
#include "logman/LogParam.h"

namespace vek::log {

enum DumpState : uint32_t { kDumpUnset = 0, kDumpActive = 1, kDumpInactive = 2 };
enum DumpFileType : uint32_t { kDumpText = 1, kDumpBinary = 2 };

struct DumpDefinition {
  std::string name;
  uint32_t state = kDumpUnset;
  uint32_t layerMask = 0;
  uint32_t fileType = kDumpText;
};

struct CLogConfig {
  CLogConfig();

  std::string logFileName;
  bool closeFile = false;
  bool appendFile = false;
  bool multiProcess = false;
  bool pointerDump = true;
  bool setsEnabled = false;  // the built-in configuration switches the manager on
  int32_t lineLength = 200;
  uint32_t xmlOptions = 0;
  std::unique_ptr<CLogParam> global;
  std::vector<std::unique_ptr<CLogParam>> modules;
  std::vector<DumpDefinition> dumps;
};

// What a configuration may refer to: folders end in '/'.
struct ConfigContext {
  std::string libraryFolder;    // "app_path"
  std::string userFolder;       // "usr_path": the per-user local application-data folder
  std::string iniFolder;        // "ini_path"
  std::string processBaseName;  // "proc_name": executable name without extension
  uint32_t processId = 0;       // "proc_id"
};

struct ConfigError {
  int line = 0;  // line of the token that failed; 0 when the file could not be read
  std::string what;
};

// Sets the built-in configuration used for an empty file.
void SetDefaults(CLogConfig& config);

// Parses configuration text (a leading UTF-8 byte-order mark is skipped) into
// config. E_FAIL with *error filled when the text holds an error or ends inside a
// module or marker definition; config is then partial and must be discarded.
HRESULT ParseConfigText(std::string_view text, const ConfigContext& context, CLogConfig& config,
                        ConfigError* error);

// Reads the file at path (UTF-8; only when no other user can have written it,
// see fopen_trusted_read) and parses it. E_FAIL when it cannot be read.
HRESULT ParseConfigFile(const char* path, const ConfigContext& context, CLogConfig& config,
                        ConfigError* error);

}  // namespace vek::log
