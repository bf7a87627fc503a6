// The crypt plug-in: libTolm.so from the library's own folder, its 22 entry
// points, and the one provider that seals and opens the texts of ENCRYPT
// settings.
#include "StsMan/StsCrypt.h"

#include <string.h>

#include <atomic>
#include <mutex>

#include "Engine/Include/RmFolders.h"
#include "platform/FileName.h"
#include "platform/PluginLoader.h"
#include "plugins/tolm/Tolm.h"

namespace vek::sts {
namespace {

// The CryptoAPI identifier of RC4, which callers of the plug-in name; the
// plug-in ignores it and always seals with AES-256-GCM.
constexpr uint32_t kAlgorithmId = 0x6801;

// A signature plug-in: the module and its signature entry points (none of which
// the library calls; they must exist for the module to be accepted).
class CSignaturePlugin {
 public:
  CSignaturePlugin() = default;
  virtual ~CSignaturePlugin() { Unload(); }
  CSignaturePlugin(const CSignaturePlugin&) = delete;
  CSignaturePlugin& operator=(const CSignaturePlugin&) = delete;

  // Loads the module at path and looks up the signature entry points; false
  // (module freed) when the module or any of them is missing.
  virtual bool Load(const char* path) {
    m_path = path;
    m_module = platform::load_plugin(path);
    if (m_module == nullptr) return false;
    static constexpr const char* kNames[] = {
        "SIG_GetAvailablePlugins",
        "SIG_GetPluginName",
        "SIG_GetPluginNr",
        "SIG_GetAvailableCertificate",
        "SIG_SelectCertificate",
        "SIG_SelectCertificateBySubject",
        "SIG_ReleaseCertificate",
        "SIG_GetSHA1ThumbprintFromCertificate",
        "SIG_GetShortDescriptionFromCertificate",
        "SIG_GetFilterAndSubFilter",
        "SIG_GetFirstSignatureDictionaryElement",
        "SIG_GetNextSignatureDictionaryElement",
        "SIG_GetSignatureLength",
        "SIG_GetSignature",
    };
    static_assert(sizeof kNames / sizeof kNames[0] == kSignatureEntries);
    for (size_t i = 0; i < kSignatureEntries; ++i) {
      m_signature[i] = Symbol(kNames[i]);
      if (m_signature[i] == nullptr) {
        Unload();
        return false;
      }
    }
    return true;
  }

  virtual void Unload() {
    platform::free_plugin(m_module);
    m_module = nullptr;
  }

 protected:
  void* Symbol(const char* name) const { return platform::plugin_symbol(m_module, name); }

  static constexpr size_t kSignatureEntries = 14;
  void* m_signature[kSignatureEntries] = {};
  std::string m_path;
  void* m_module = nullptr;
};

// The crypt side of the plug-in.
class CTolm_Interface : public CSignaturePlugin {
 public:
  ~CTolm_Interface() override { Unload(); }

  bool Load(const char* path) override {
    if (!CSignaturePlugin::Load(path)) return false;
    if (Bind(m_disableCheck, "Tolm_DisableAlgorithmPermissionCheck") && Bind(m_getProvider, "Tolm_GetProvider") &&
        Bind(m_releaseProvider, "Tolm_ReleaseProvider") && Bind(m_freeData, "Tolm_FreeData") &&
        Bind(m_encrypt, "Tolm_Encrypt") && Bind(m_decrypt, "Tolm_Decrypt") &&
        Bind(m_setLog, "Tolm_SetLogLogFunction") && Bind(m_setLogError, "Tolm_SetLogErrorFunction")) {
      return true;
    }
    Unload();
    return false;
  }

  decltype(&Tolm_DisableAlgorithmPermissionCheck) m_disableCheck = nullptr;
  decltype(&Tolm_GetProvider) m_getProvider = nullptr;
  decltype(&Tolm_ReleaseProvider) m_releaseProvider = nullptr;
  decltype(&Tolm_FreeData) m_freeData = nullptr;
  decltype(&Tolm_Encrypt) m_encrypt = nullptr;
  decltype(&Tolm_Decrypt) m_decrypt = nullptr;
  decltype(&Tolm_SetLogLogFunction) m_setLog = nullptr;
  decltype(&Tolm_SetLogErrorFunction) m_setLogError = nullptr;

 private:
  template <typename Fn>
  bool Bind(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(Symbol(name));
    return fn != nullptr;
  }
};

std::mutex g_loadMutex;
CTolm_Interface* g_plugin = nullptr;           // under g_loadMutex
std::atomic<TOLM_PROVIDER> g_provider{nullptr};  // set once the plug-in gave one

// The plug-in's path: the library's folder and the plug-in's file name.
bool PluginPath(std::string& path) {
  char16_t folder[4096];
  if (RmGetDllPathW(folder, static_cast<int>(sizeof folder / sizeof folder[0])) != 0 || folder[0] == 0) return false;
  path = platform::os_name(folder);
  path += "libTolm.so";
  return true;
}

}  // namespace

bool CryptReady() noexcept {
  if (g_provider.load(std::memory_order_acquire) != nullptr) return true;
  try {
    std::lock_guard<std::mutex> lock(g_loadMutex);
    if (g_plugin != nullptr) {
      // A plug-in without a provider (its key could not be had) is asked again,
      // so that a key put right later is used without a restart.
      if (g_provider.load(std::memory_order_relaxed) == nullptr) {
        g_provider.store(g_plugin->m_getProvider(0), std::memory_order_release);
      }
      return g_provider.load(std::memory_order_relaxed) != nullptr;
    }
    std::string path;
    if (!PluginPath(path)) return false;
    auto* plugin = new CTolm_Interface();
    if (!plugin->Load(path.c_str())) {
      delete plugin;  // API_MODULELOAD_ERR, not recorded; the next operation tries again
      return false;
    }
    g_plugin = plugin;
    g_provider.store(plugin->m_getProvider(0), std::memory_order_release);
    return g_provider.load(std::memory_order_relaxed) != nullptr;
  } catch (...) {
    return false;
  }
}

namespace {

// One call of Encrypt or Decrypt, the result copied out and the plug-in's data
// freed.
template <typename Fn>
int Call(Fn fn, const void* data, size_t length, std::string& out) {
  TOLM_PROVIDER provider = g_provider.load(std::memory_order_acquire);
  if (provider == nullptr || g_plugin == nullptr || length > UINT32_MAX) return 0;
  void* result = nullptr;
  uint32_t resultLength = 0;
  const int rc = fn(provider, data, static_cast<uint32_t>(length), &result, &resultLength, 0, kAlgorithmId, 0);
  if (rc > 0 && result != nullptr) out.assign(static_cast<const char*>(result), resultLength);
  if (result != nullptr) g_plugin->m_freeData(result);
  return rc;
}

}  // namespace

CryptResult CryptEncrypt(const std::string& plain, std::string& stored) noexcept {
  try {
    if (!CryptReady()) return CryptResult::missing;
    const int rc = Call(g_plugin->m_encrypt, plain.data(), plain.size(), stored);
    return rc > 0 ? CryptResult::ok : CryptResult::missing;
  } catch (...) {
    return CryptResult::missing;
  }
}

CryptResult CryptDecrypt(const char* stored, std::string& plain) noexcept {
  try {
    if (!CryptReady()) return CryptResult::missing;
    const int rc = Call(g_plugin->m_decrypt, stored, strlen(stored), plain);
    if (rc > 0) return CryptResult::ok;
    return rc < 0 ? CryptResult::refused : CryptResult::foreign;
  } catch (...) {
    return CryptResult::missing;
  }
}

void CryptRelease() noexcept {
  std::lock_guard<std::mutex> lock(g_loadMutex);
  TOLM_PROVIDER provider = g_provider.exchange(nullptr, std::memory_order_acq_rel);
  if (provider != nullptr && g_plugin != nullptr) g_plugin->m_releaseProvider(provider);
  delete g_plugin;
  g_plugin = nullptr;
}

void Wipe(std::string& s) noexcept {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace vek::sts
