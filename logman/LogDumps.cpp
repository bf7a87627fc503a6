// Dump writers handed out by the log manager for configured dump definitions.
#include "LogDump.h"
#include "logman/Dump.h"
#include "logman/DumpFile.h"
#include "logman/LogManager.h"
#include "logman/LogText.h"

namespace vek::log {

// Looks up the definition, creates a dump object and starts it. On success the caller owns one
// reference in *out; on failure *out is null, provided out itself was given. The iid must be one
// of the two dump interfaces, because anything but IID_IObjDump is treated as IGrDump.
HRESULT CLogManager::CreateDump(const char* name, REFIID iid, void** out) {
  if (out == nullptr) return E_FAIL;
  *out = nullptr;
  if (name == nullptr) return E_FAIL;
  try {
    DumpDefinition definition;
    {
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      const DumpDefinition* found = nullptr;
      for (const DumpDefinition& d : m_dumpDefinitions) {
        if (iequals(d.name, name)) {
          found = &d;
          break;
        }
      }
      if (found == nullptr) return E_FAIL;
      // A copy, because the lock ends with this block and the list may change afterwards.
      definition = *found;
    }
    if (!DumpNameIsSafe(definition.name)) {
      WriteLine(concat({"<LOG_SYS> Dump definition refused, its name would leave the dump folder: ",
                        definition.name, "\n"}));
      return E_FAIL;
    }
    CDump* dump = new CDump();
    HRESULT hr = dump->QueryInterface(iid, out);
    // Gives up the creation reference. The one taken by QueryInterface now keeps the object alive;
    // if that call failed, this releases the object.
    dump->Release();
    if (FAILED(hr)) return E_FAIL;
    hr = iid == IID_IObjDump ? static_cast<IObjDump*>(*out)->BeginDump(name)
                             : static_cast<IGrDump*>(*out)->BeginDump(name);
    if (FAILED(hr)) {
      // Returns the reference held through *out, which is cleared next so that the caller gets no
      // dangling pointer.
      dump->Release();
      *out = nullptr;
      return E_FAIL;
    }
    dump->SetDefinition(definition);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

HRESULT CLogManager::CreateObjDump(const char* name, IObjDump** dump) {
  return CreateDump(name, IID_IObjDump, reinterpret_cast<void**>(dump));
}

HRESULT CLogManager::CreateGrDump(const char* name, IGrDump** dump) {
  return CreateDump(name, IID_IGrDump, reinterpret_cast<void**>(dump));
}

}  // namespace vek::log
