// Log variables and marker definitions as the configuration declares them: named,
// typed values that code reads, writes and binds to its own storage by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::log {

enum class VarType : uint32_t { kNone = 0, kInt = 1, kString = 2, kDouble = 3, kBool = 4 };

// One named, typed value; a new variable holds 0, 0.0, false or a null text and
// is not bound. While bound, the value lives in the caller's storage (for a
// string: the caller's buffer), which must stay valid until Unbind. Typed reads
// of another type give 0, 0.0, false or null; typed writes and binds of another
// type do nothing and return false. Not locked: callers that share a variable
// between threads serialise their accesses.
class CMVariable {
 public:
  CMVariable() noexcept;
  CMVariable(VarType type, std::string name);
  // Copies type, name, capacity and binding; an unbound string gets its own copy
  // of the text (null when that copy cannot be allocated).
  CMVariable(const CMVariable& other);
  CMVariable& operator=(const CMVariable& other);
  CMVariable(CMVariable&& other) noexcept;
  CMVariable& operator=(CMVariable&& other) noexcept;
  ~CMVariable();

  VarType Type() const noexcept { return m_type; }
  const std::string& Name() const noexcept { return m_name; }
  bool IsBound() const noexcept { return m_bound; }

  int32_t GetInt() const noexcept;
  double GetDouble() const noexcept;
  bool GetBool() const noexcept;
  // The text (the caller's buffer while bound), or null.
  const char* GetString() const noexcept;
  // Length of GetString(), bounded by the caller's buffer while bound.
  size_t StringLength() const noexcept;

  bool SetInt(int32_t value) noexcept;
  bool SetDouble(double value) noexcept;
  bool SetBool(bool value) noexcept;
  // Replaces the text. Unbound, the copy is cut to the capacity left by an
  // earlier binding (when not 0); bound, to the caller's buffer. A cut is
  // reported as "cpy_r small". A null text clears the value (a bound buffer
  // then holds the empty text).
  bool SetString(const char* text) noexcept;

  // The caller's storage receives the current value and becomes the value's home.
  bool BindInt(int32_t* storage) noexcept;
  bool BindDouble(double* storage) noexcept;
  bool BindBool(bool* storage) noexcept;
  // buf of size bytes (size > 0) receives the current text (cut to size - 1
  // bytes) and holds the value from now on; an own text is freed.
  bool BindString(char* buf, int32_t size) noexcept;
  // Moves the value back into the variable (a bound text is copied); nothing
  // when not bound.
  void Unbind() noexcept;

  // "%d", "%f", "TRUE"/"FALSE", the text or "???" for a null text; empty for type 0.
  std::string ValueText() const;

  // Sets the value from configuration text: int by decimal conversion (clamped),
  // double by floating conversion, string as given, bool from "true"/"1" or
  // "false"/"0". Returns false for any other bool text (nothing changes).
  bool SetFromText(std::string_view value);

 private:
  union Cell {
    int32_t i;
    double d;
    bool b;
    char* text;  // owned while unbound; the caller's buffer while bound
  };

  void CopyFrom(const CMVariable& other);
  void MoveFrom(CMVariable& other) noexcept;
  void FreeText() noexcept;
  // Where a number lives: the own cell, or the caller's storage while bound.
  void* ValueCell() noexcept { return m_bound && m_type != VarType::kString ? m_storage : &m_own; }
  const void* ValueCell() const noexcept {
    return m_bound && m_type != VarType::kString ? m_storage : &m_own;
  }

  VarType m_type;
  std::string m_name;
  void* m_storage;      // caller storage of a bound int, double or bool
  uint32_t m_capacity;  // bytes of the caller's buffer of a bound string (kept after Unbind)
  bool m_bound;
  Cell m_own;
};

// Ordered variables; names are not unique, a lookup finds the first.
class CVarList {
 public:
  CMVariable& Add(VarType type, std::string name);
  // The first variable whose name equals name cut to 126 characters and
  // lower-cased; null when there is none.
  CMVariable* Find(const char* name) noexcept;
  const std::vector<CMVariable>& Vars() const noexcept { return m_vars; }

 private:
  std::vector<CMVariable> m_vars;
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

// True when stored equals name cut to max characters and lower-cased (ASCII),
// the way variables and markers are looked up. Inline: marker calls on markers
// that are switched off do nothing but this comparison.
inline bool NameMatches(std::string_view stored, const char* name, size_t max) noexcept {
  size_t n = stored.size();
  if (n > max) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    if (c == '\0') return false;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != stored[i]) return false;
  }
  // Equal when name ends here, or is cut here because it is longer than max.
  return n == max || name[n] == '\0';
}

}  // namespace vek::log
