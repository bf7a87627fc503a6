// Configuration values of log variables.
#include "logman/LogVars.h"

#include <string>

#include "RmString.h"

#include "logman/LogText.h"

namespace vek::log {

bool CMVariable::SetFromText(std::string_view value) {
  switch (type) {
    case VarType::kInt:
      parse_decimal(value, &intValue);
      return true;
    case VarType::kDouble:
      doubleValue = strtod_r(std::string(value).c_str(), nullptr);
      return true;
    case VarType::kString:
      text.emplace(value);
      return true;
    case VarType::kBool:
      if (value == "true" || value == "1") {
        boolValue = true;
        return true;
      }
      if (value == "false" || value == "0") {
        boolValue = false;
        return true;
      }
      return false;
    case VarType::kNone:
      break;
  }
  return false;
}

CMVariable& CVarList::Add(VarType type, std::string name) {
  CMVariable var;
  var.type = type;
  var.name = std::move(name);
  vars.push_back(std::move(var));
  return vars.back();
}

}  // namespace vek::log
