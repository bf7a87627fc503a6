// Variable and marker operations of the log module. This build keeps the
// variables and markers a configuration declares, but offers no access to them
// yet: the operations fail (E_NOTIMPL) or do nothing, and no marker activates.
#include "logman/LogModule.h"

namespace vek::log {

HRESULT CLogModule::GetVarBool(const char*, bool*) { return E_NOTIMPL; }
HRESULT CLogModule::GetVarString(const char*, char*, int*) { return E_NOTIMPL; }
HRESULT CLogModule::GetVarDouble(const char*, double*) { return E_NOTIMPL; }
HRESULT CLogModule::GetVarInt(const char*, int*) { return E_NOTIMPL; }
HRESULT CLogModule::SetVarBool(const char*, bool) { return E_NOTIMPL; }
HRESULT CLogModule::SetVarString(const char*, const char*) { return E_NOTIMPL; }
HRESULT CLogModule::SetVarDouble(const char*, double) { return E_NOTIMPL; }
HRESULT CLogModule::SetVarInt(const char*, int) { return E_NOTIMPL; }
HRESULT CLogModule::BindVarBool(const char*, bool*) { return E_NOTIMPL; }
HRESULT CLogModule::BindVarString(const char*, char*, int) { return E_NOTIMPL; }
HRESULT CLogModule::BindVarDouble(const char*, double*) { return E_NOTIMPL; }
HRESULT CLogModule::BindVarInt(const char*, int*) { return E_NOTIMPL; }
HRESULT CLogModule::UnbindVar(const char*) { return E_NOTIMPL; }
int CLogModule::ActivateMarker(const char*) { return 0; }
void CLogModule::MarkerBegin(const char*, const char*, int32_t) {}
void CLogModule::MarkerEnd(const char*, const char*, int32_t) {}
void CLogModule::SetMarkerVarInt(const char*, const char*, int) {}
void CLogModule::SetMarkerVarString(const char*, const char*, const char*) {}
void CLogModule::SetMarkerVarDouble(const char*, const char*, double) {}
void CLogModule::SetMarkerVarBool(const char*, const char*, bool) {}

}  // namespace vek::log
