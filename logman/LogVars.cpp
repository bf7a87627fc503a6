// Configuration values of log variables.
#include "logman/LogVars.h"

#include <clocale>
#include <cstdlib>

#include "logman/LogText.h"

namespace vek::log {

namespace {

double parse_double_classic(const std::string& text) {
  static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (classic == static_cast<locale_t>(nullptr)) return std::strtod(text.c_str(), nullptr);
  return strtod_l(text.c_str(), nullptr, classic);
}

}  // namespace

bool CMVariable::SetFromText(std::string_view value) {
  switch (type) {
    case VarType::kInt:
      parse_decimal(value, &intValue);
      return true;
    case VarType::kDouble:
      doubleValue = parse_double_classic(std::string(value));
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
