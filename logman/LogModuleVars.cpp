// Variable operations of the log module: typed reads, writes and bindings of the
// variables its definition declares. They work whatever the module's state.
#include <cstdint>
#include <cstring>

#include "logman/LogModule.h"
#include "runtime/RmReport.h"

namespace vek::log {

namespace {

// Gives callers access to named variables held in the module's CLogParam. Each operation first
// looks the name up through FindVar and returns E_FAIL when it is unknown. Reads also check the
// type themselves, while writes and bindings leave the decision to the CMVariable, whose bool
// answer is turned into an HRESULT here.
HRESULT result(bool ok) noexcept { return ok ? S_OK : E_FAIL; }

}  // namespace

CMVariable* CLogModule::FindVar(const char* name) noexcept { return m_param->variables.Find(name); }

HRESULT CLogModule::GetVarBool(const char* name, bool* value) {
  CMVariable* var = FindVar(name);
  // The type must match exactly, with no conversion: reading an int variable as a bool fails. On
  // failure *value keeps what it held.
  if (var == nullptr || var->Type() != VarType::kBool || value == nullptr) return E_FAIL;
  *value = var->GetBool();
  return S_OK;
}

// On entry *size is the room in buffer, on return the bytes the whole text needs with its
// terminator. For "hello" and a *size of 4, buffer receives "hel" and a terminator, a report is
// made, *size becomes 6 and the result is still S_OK. A null buffer just asks for the size.
HRESULT CLogModule::GetVarString(const char* name, char* buffer, int* size) {
  CMVariable* var = FindVar(name);
  if (var == nullptr || var->Type() != VarType::kString || size == nullptr) return E_FAIL;
  const char* text = var->GetString();
  // Size 0 means no text at all, an empty string gives 1. The buffer is not written here, so
  // callers must look at *size before reading it.
  if (text == nullptr) {
    *size = 0;
    return S_OK;
  }
  size_t length = var->StringLength();
  if (buffer != nullptr) {
    // Copied by the length StringLength saw: a bound buffer need not be terminated.
    size_t room = *size > 0 ? static_cast<size_t>(*size) : 0;
    // A zero or negative *size ends here, because room - 1 below would wrap around to a huge
    // count.
    if (room == 0) {
      vek::report("cpy_r params");
    } else {
      size_t n = length < room ? length : room - 1;
      // memmove allows buffer to overlap the variable's own text, as when a caller passes the very
      // buffer it bound.
      std::memmove(buffer, text, n);
      buffer[n] = '\0';
      if (n < length) vek::report("cpy_r small");
    }
  }
  *size = length >= static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(length + 1);
  return S_OK;
}

HRESULT CLogModule::GetVarDouble(const char* name, double* value) {
  CMVariable* var = FindVar(name);
  if (var == nullptr || var->Type() != VarType::kDouble || value == nullptr) return E_FAIL;
  *value = var->GetDouble();
  return S_OK;
}

HRESULT CLogModule::GetVarInt(const char* name, int* value) {
  CMVariable* var = FindVar(name);
  if (var == nullptr || var->Type() != VarType::kInt || value == nullptr) return E_FAIL;
  *value = var->GetInt();
  return S_OK;
}

HRESULT CLogModule::SetVarBool(const char* name, bool value) {
  CMVariable* var = FindVar(name);
  // The && keeps a null var from being dereferenced, so an unknown name and a refused write both
  // give E_FAIL.
  return result(var != nullptr && var->SetBool(value));
}

HRESULT CLogModule::SetVarString(const char* name, const char* value) {
  CMVariable* var = FindVar(name);
  return result(var != nullptr && var->SetString(value));
}

HRESULT CLogModule::SetVarDouble(const char* name, double value) {
  CMVariable* var = FindVar(name);
  return result(var != nullptr && var->SetDouble(value));
}

HRESULT CLogModule::SetVarInt(const char* name, int value) {
  CMVariable* var = FindVar(name);
  return result(var != nullptr && var->SetInt(value));
}

HRESULT CLogModule::BindVarBool(const char* name, bool* storage) {
  CMVariable* var = FindVar(name);
  return result(var != nullptr && var->BindBool(storage));
}

HRESULT CLogModule::BindVarString(const char* name, char* buffer, int size) {
  CMVariable* var = FindVar(name);
  return result(var != nullptr && var->BindString(buffer, size));
}

HRESULT CLogModule::BindVarDouble(const char* name, double* storage) {
  CMVariable* var = FindVar(name);
  return result(var != nullptr && var->BindDouble(storage));
}

HRESULT CLogModule::BindVarInt(const char* name, int* storage) {
  CMVariable* var = FindVar(name);
  return result(var != nullptr && var->BindInt(storage));
}

HRESULT CLogModule::UnbindVar(const char* name) {
  CMVariable* var = FindVar(name);
  // A variable without a type is refused like an unknown one; for others the result is S_OK
  // whatever Unbind found.
  if (var == nullptr || var->Type() == VarType::kNone) return E_FAIL;
  var->Unbind();
  return S_OK;
}

}  // namespace vek::log
