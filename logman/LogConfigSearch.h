// Finding the log configuration file at start-up.
#pragma once

#include <string>

namespace vek::log {

// The path of the configuration named iniName (null: "vantrel_log.ini"). A name
// with a separator is used as it stands; otherwise the first of the library's
// folder, the executable's folder and the per-user application folder that holds
// a readable, trusted file of that name, else the all-users application folder
// (without a test).
std::string FindLogConfig(const char* iniName);

}  // namespace vek::log
