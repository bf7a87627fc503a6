// Log variables: typed values, binding to caller storage, text forms and lookup.
#include "logman/LogVars.h"

#include <cstring>
#include <new>
#include <string>

#include "RmString.h"

#include "logman/LogText.h"
#include "runtime/RmReport.h"

namespace vek::log {

namespace {

// Longest variable name a lookup compares.
constexpr size_t kMaxVarName = 126;

// A new array holding the first n bytes of text and a terminator; null when
// memory runs out.
char* copy_text(const char* text, size_t n) noexcept {
  char* copy = new (std::nothrow) char[n + 1];
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

}  // namespace

CMVariable::CMVariable() noexcept
    : m_type(VarType::kNone), m_storage(nullptr), m_capacity(0), m_bound(false) {
  // Writing the double first clears the cell's eight bytes, and the pointer is then set to null,
  // so the same cell reads as 0, 0.0, false or no text whichever type the next constructor
  // assigns.
  m_own.d = 0.0;
  m_own.text = nullptr;
}

CMVariable::CMVariable(VarType type, std::string name) : CMVariable() {
  m_type = type;
  m_name = std::move(name);
}

CMVariable::CMVariable(const CMVariable& other) : CMVariable() { CopyFrom(other); }

CMVariable& CMVariable::operator=(const CMVariable& other) {
  if (this != &other) {
    // FreeText decides by the old type and binding, so it must run before CopyFrom overwrites
    // them. The self-check keeps a variable from freeing the text it is about to copy.
    FreeText();
    CopyFrom(other);
  }
  return *this;
}

CMVariable::CMVariable(CMVariable&& other) noexcept : CMVariable() { MoveFrom(other); }

CMVariable& CMVariable::operator=(CMVariable&& other) noexcept {
  if (this != &other) {
    FreeText();
    MoveFrom(other);
  }
  return *this;
}

CMVariable::~CMVariable() { FreeText(); }

void CMVariable::CopyFrom(const CMVariable& other) {
  m_type = other.m_type;
  m_name = other.m_name;
  m_storage = other.m_storage;
  m_capacity = other.m_capacity;
  m_bound = other.m_bound;
  m_own = other.m_own;
  // The cell was copied whole, so an unbound string still points at the other's text here; without
  // its own copy both destructors would delete it. A bound copy keeps the pointer and shares the
  // caller's buffer with the original.
  if (m_type == VarType::kString && !m_bound && other.m_own.text != nullptr) {
    m_own.text = copy_text(other.m_own.text, std::strlen(other.m_own.text));
  }
}

void CMVariable::MoveFrom(CMVariable& other) noexcept {
  m_type = other.m_type;
  m_name = std::move(other.m_name);
  m_storage = other.m_storage;
  m_capacity = other.m_capacity;
  m_bound = other.m_bound;
  m_own = other.m_own;
  // The text now belongs to this variable; the other is left without one.
  if (other.m_type == VarType::kString) other.m_own.text = nullptr;
}

void CMVariable::FreeText() noexcept {
  // A bound text is the caller's buffer and must not be deleted. For the number types the cell
  // holds no pointer.
  if (m_type == VarType::kString && !m_bound) {
    delete[] m_own.text;
    m_own.text = nullptr;
  }
}

int32_t CMVariable::GetInt() const noexcept {
  return m_type == VarType::kInt ? *static_cast<const int32_t*>(ValueCell()) : 0;
}

double CMVariable::GetDouble() const noexcept {
  return m_type == VarType::kDouble ? *static_cast<const double*>(ValueCell()) : 0.0;
}

bool CMVariable::GetBool() const noexcept {
  return m_type == VarType::kBool ? *static_cast<const bool*>(ValueCell()) : false;
}

const char* CMVariable::GetString() const noexcept {
  return m_type == VarType::kString ? m_own.text : nullptr;
}

size_t CMVariable::StringLength() const noexcept {
  const char* text = GetString();
  if (text == nullptr) return 0;
  // A caller's buffer need not be terminated within its size.
  return m_bound ? strnlen(text, m_capacity) : std::strlen(text);
}

bool CMVariable::SetInt(int32_t value) noexcept {
  if (m_type != VarType::kInt) return false;
  *static_cast<int32_t*>(ValueCell()) = value;
  return true;
}

bool CMVariable::SetDouble(double value) noexcept {
  if (m_type != VarType::kDouble) return false;
  *static_cast<double*>(ValueCell()) = value;
  return true;
}

bool CMVariable::SetBool(bool value) noexcept {
  if (m_type != VarType::kBool) return false;
  *static_cast<bool*>(ValueCell()) = value;
  return true;
}

bool CMVariable::SetString(const char* text) noexcept {
  if (m_type != VarType::kString) return false;
  FreeText();
  if (m_bound) {
    // The caller's buffer cannot hold "no text"; it holds the empty one instead.
    strcpy_r(m_own.text, m_capacity, text != nullptr ? text : "");
    return true;
  }
  if (text == nullptr) return true;
  size_t n = std::strlen(text);
  // The capacity of an earlier binding counts the terminator: with 8 bytes left by BindString, a
  // text of 10 is cut to 7. Capacity 0 means no limit, and testing it first keeps the subtraction
  // from wrapping.
  if (m_capacity != 0 && n > m_capacity - 1) {
    n = m_capacity - 1;
    vek::report("cpy_r small");
  }
  m_own.text = copy_text(text, n);
  return true;
}

bool CMVariable::BindInt(int32_t* storage) noexcept {
  if (m_type != VarType::kInt || storage == nullptr) return false;
  // Unbind first pulls the value out of any earlier storage into the own cell, so the new storage
  // receives the current value, even when it is the same address as before.
  Unbind();
  *storage = m_own.i;
  m_storage = storage;
  m_capacity = 0;
  m_bound = true;
  return true;
}

bool CMVariable::BindDouble(double* storage) noexcept {
  if (m_type != VarType::kDouble || storage == nullptr) return false;
  Unbind();
  *storage = m_own.d;
  m_storage = storage;
  m_capacity = 0;
  m_bound = true;
  return true;
}

bool CMVariable::BindBool(bool* storage) noexcept {
  if (m_type != VarType::kBool || storage == nullptr) return false;
  Unbind();
  *storage = m_own.b;
  m_storage = storage;
  m_capacity = 0;
  m_bound = true;
  return true;
}

bool CMVariable::BindString(char* buf, int32_t size) noexcept {
  if (m_type != VarType::kString || buf == nullptr || size <= 0) return false;
  // Unbind must come before the new capacity is stored, since it measures the old buffer with the
  // old one. It also leaves a heap copy in m_own.text, which makes binding the same buffer again
  // work and is deleted below once copied.
  Unbind();
  m_capacity = static_cast<uint32_t>(size);
  // A null text leaves buf untouched, and the bytes already in it become the value.
  if (m_own.text != nullptr) {
    strcpy_r(buf, m_capacity, m_own.text);
    delete[] m_own.text;
  }
  m_own.text = buf;
  m_bound = true;
  return true;
}

void CMVariable::Unbind() noexcept {
  if (!m_bound) return;
  m_bound = false;
  switch (m_type) {
    case VarType::kString:
      // The pointer is replaced by a heap copy and not freed, because the buffer stays the
      // caller's. The length is bounded by the capacity, as the caller may have filled the buffer
      // to the last byte.
      if (m_own.text != nullptr) m_own.text = copy_text(m_own.text, strnlen(m_own.text, m_capacity));
      break;
    case VarType::kInt:
      m_own.i = *static_cast<const int32_t*>(m_storage);
      break;
    case VarType::kDouble:
      m_own.d = *static_cast<const double*>(m_storage);
      break;
    case VarType::kBool:
      m_own.b = *static_cast<const bool*>(m_storage);
      break;
    case VarType::kNone:
      break;
  }
  m_storage = nullptr;
}

std::string CMVariable::ValueText() const {
  char number[30];
  switch (m_type) {
    case VarType::kInt:
      format_to(number, sizeof(number), "%d", GetInt());
      return number;
    case VarType::kDouble:
      format_to(number, sizeof(number), "%f", GetDouble());
      return number;
    case VarType::kBool:
      return GetBool() ? "TRUE" : "FALSE";
    case VarType::kString:
      return GetString() == nullptr ? std::string("???") : std::string(GetString(), StringLength());
    case VarType::kNone:
      break;
  }
  return std::string();
}

bool CMVariable::SetFromText(std::string_view value) {
  switch (m_type) {
    case VarType::kInt: {
      int32_t n = 0;
      // The count of bytes read is ignored: "12ab" stores 12, and text without digits stores 0 and
      // still returns true.
      parse_decimal(value, &n);
      return SetInt(n);
    }
    case VarType::kDouble:
      return SetDouble(strtod_r(std::string(value).c_str(), nullptr));
    case VarType::kString:
      return SetString(std::string(value).c_str());
    case VarType::kBool:
      if (value == "true" || value == "1") return SetBool(true);
      if (value == "false" || value == "0") return SetBool(false);
      return false;
    case VarType::kNone:
      break;
  }
  return false;
}

CMVariable& CVarList::Add(VarType type, std::string name) {
  // The reference points into the vector, so the next Add may move the elements and leave it
  // dangling; use it before adding more.
  m_vars.emplace_back(type, std::move(name));
  return m_vars.back();
}

CMVariable* CVarList::Find(const char* name) noexcept {
  if (name == nullptr) return nullptr;
  for (CMVariable& var : m_vars) {
    // Only the searched name is folded, so a variable added with a capital letter in its name is
    // never found.
    if (NameMatches(var.Name(), name, kMaxVarName)) return &var;
  }
  return nullptr;
}

}  // namespace vek::log
