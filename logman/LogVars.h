// Log variables and marker definitions as the configuration declares them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::log {

enum class VarType : uint32_t { kNone = 0, kInt = 1, kString = 2, kDouble = 3, kBool = 4 };

// One named, typed value; a new variable holds 0, 0.0, false or a null text.
struct CMVariable {
  VarType type = VarType::kNone;
  std::string name;
  int32_t intValue = 0;
  double doubleValue = 0.0;
  bool boolValue = false;
  std::optional<std::string> text;

  // Sets the value from configuration text: int by decimal conversion (clamped),
  // double by floating conversion, string as given, bool from "true"/"1" or
  // "false"/"0". Returns false for any other bool text (nothing changes).
  bool SetFromText(std::string_view value);
};

// Ordered variables; a lookup by name finds the first of that name.
struct CVarList {
  std::vector<CMVariable> vars;
  CMVariable& Add(VarType type, std::string name);
};

enum MarkerOption : uint32_t {
  kMarkerIndent = 1,
  kMarkerMemUsage = 2,
  kMarkerMemCheck = 4,
  kMarkerTiming = 8
};

// A marker definition of a module: inactive until a state statement activates it.
struct CMMarker {
  std::string name;
  uint32_t options = 0;
  uint32_t active = 0;
  CVarList variables;
};

}  // namespace vek::log
