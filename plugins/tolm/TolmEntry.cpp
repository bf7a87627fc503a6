// The plug-in's entry points: providers holding the user's key, sealing and
// opening values with AES-256-GCM, and the signature entry points it answers
// "not supported" to.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "Tolm.h"
#include "TolmKey.h"

namespace {

// Seals setting values into printable text and opens them again, exported as C functions.
// Tolm_GetProvider loads the key into a Provider, which callers pass to Tolm_Encrypt and
// Tolm_Decrypt and finally to Tolm_ReleaseProvider. Encryption runs Seal, then base64 behind the
// prefix; decryption reverses this and hands out plain bytes once the tag has been verified.
// Results come from NewData and must go back through Tolm_FreeData.
constexpr uint32_t kProviderMagic = 0x4D4C4F54u;  // "TOLM"
constexpr char kPrefix[] = "TOLM1:";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
// This is OpenSSL's default nonce length for GCM, so Seal and Open set none.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Values are setting texts: anything larger is refused rather than worked on.
constexpr uint32_t kMaxPlain = 64u * 1024 * 1024;

struct Provider {
  uint32_t magic;
  uint8_t key[tolm::kKeySize];
};

std::atomic<TOLM_LOG_FN> g_logInfo{nullptr};
std::atomic<TOLM_LOG_FN> g_logError{nullptr};

// The test reads magic through the pointer, so a non-null handle must still point to a live block.
Provider* Checked(TOLM_PROVIDER p) {
  Provider* provider = static_cast<Provider*>(p);
  return provider != nullptr && provider->magic == kProviderMagic ? provider : nullptr;
}

// Output blocks carry their size in front, so that Tolm_FreeData can wipe them.
constexpr size_t kHeader = 16;

// For n = 5 the block has 16 + 5 + 1 = 22 bytes and the result points at offset 16, so it cannot
// be passed to free directly. The closing zero is not part of the reported length.
uint8_t* NewData(size_t n) {
  uint8_t* block = static_cast<uint8_t*>(std::malloc(kHeader + n + 1));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &n, sizeof n);
  block[kHeader + n] = 0;
  return block + kHeader;
}

struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// nonce || ciphertext || tag for n plain bytes, into out (n + 28 bytes).
bool Seal(const Provider& p, const uint8_t* plain, size_t n, uint8_t* out) {
  // GCM loses both secrecy and authentication when a nonce repeats under one key, so each value
  // draws a new one.
  if (RAND_bytes(out, kNonceSize) != 1) return false;
  CipherContext c;
  int len = 0;
  int tail = 0;
  // The tag can be fetched only after the final step. An empty value skips the update and yields
  // nonce and tag alone.
  return c.ctx != nullptr && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, p.key, out) == 1 &&
         (n == 0 || EVP_EncryptUpdate(c.ctx, out + kNonceSize, &len, plain, static_cast<int>(n)) == 1) &&
         EVP_EncryptFinal_ex(c.ctx, out + kNonceSize + len, &tail) == 1 &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out + kNonceSize + n) == 1;
}

// The plain bytes of a sealed block of n bytes into out (n - 28 bytes); false
// when authentication fails.
bool Open(const Provider& p, uint8_t* sealed, size_t n, uint8_t* out) {
  // n must be at least 28 or this wraps; Tolm_Decrypt checks that first.
  const size_t body = n - kNonceSize - kTagSize;
  CipherContext c;
  int len = 0;
  int tail = 0;
  // The expected tag must be set before the final step, which compares it. By then the update has
  // written unverified bytes to out, so the caller must discard them on false.
  return c.ctx != nullptr && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, p.key, sealed) == 1 &&
         (body == 0 || EVP_DecryptUpdate(c.ctx, out, &len, sealed + kNonceSize, static_cast<int>(body)) == 1) &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, sealed + kNonceSize + body) == 1 &&
         EVP_DecryptFinal_ex(c.ctx, out + len, &tail) == 1;
}

// Standard base64 with padding; false for any other character or length.
bool DecodeBase64(const char* text, size_t n, std::string& out) {
  if (n % 4 != 0) return false;
  out.resize(n / 4 * 3);
  const int got = EVP_DecodeBlock(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(text),
                                  static_cast<int>(n));
  // EVP_DecodeBlock counts padding as decoded zero bytes: "QQ==" gives got = 3, and taking off 2
  // leaves the one real byte.
  size_t padding = 0;
  if (n > 0 && text[n - 1] == '=') ++padding;
  if (n > 1 && text[n - 2] == '=') ++padding;
  if (got < 0 || static_cast<size_t>(got) < padding) return false;
  out.resize(static_cast<size_t>(got) - padding);
  return true;
}

}  // namespace

namespace tolm {

void report_error(const char* message) noexcept {
  // One load serves both the test and the call, so a setter running in between cannot turn fn
  // null.
  if (TOLM_LOG_FN fn = g_logError.load(std::memory_order_acquire)) fn(message);
}

}  // namespace tolm

TOLM_API int Tolm_DisableAlgorithmPermissionCheck(void) { return 0; }

TOLM_API TOLM_PROVIDER Tolm_GetProvider(int) {
  Provider* p = new (std::nothrow) Provider;
  if (p == nullptr) return nullptr;
  p->magic = kProviderMagic;
  if (!tolm::load_user_key(p->key)) {
    tolm::wipe(p, sizeof *p);
    delete p;
    return nullptr;
  }
  if (TOLM_LOG_FN fn = g_logInfo.load(std::memory_order_acquire)) fn("tolm: provider ready");
  return p;
}

TOLM_API void Tolm_ReleaseProvider(TOLM_PROVIDER provider) {
  Provider* p = Checked(provider);
  if (p == nullptr) return;
  tolm::wipe(p, sizeof *p);
  delete p;
}

TOLM_API void Tolm_FreeData(void* data) {
  if (data == nullptr) return;
  uint8_t* block = static_cast<uint8_t*>(data) - kHeader;
  // The size must be read before the wipe clears it. The wiped length repeats the allocation in
  // NewData, so the two must change together.
  size_t n;
  std::memcpy(&n, block, sizeof n);
  tolm::wipe(block, kHeader + n + 1);
  std::free(block);
}

TOLM_API int Tolm_Encrypt(TOLM_PROVIDER provider, const void* data, uint32_t length, void** out,
                          uint32_t* outLength, uint32_t, uint32_t, uint32_t) {
  // Cleared before any check, so each failure leaves *out null; *outLength is written on success
  // alone.
  if (out != nullptr) *out = nullptr;
  Provider* p = Checked(provider);
  if (p == nullptr || out == nullptr || outLength == nullptr || (data == nullptr && length != 0) ||
      length > kMaxPlain) {
    return 0;
  }
  const size_t sealedSize = kNonceSize + length + kTagSize;
  std::string sealed(sealedSize, '\0');
  uint8_t* s = reinterpret_cast<uint8_t*>(sealed.data());
  if (!Seal(*p, static_cast<const uint8_t*>(data), length, s)) {
    tolm::report_error("tolm: a value could not be encrypted");
    return 0;
  }
  // Each started group of 3 bytes becomes 4 characters. A value of 5 bytes seals to 33, which
  // gives 11 groups, 44 characters, and 50 with the prefix.
  const size_t textSize = kPrefixLength + (sealedSize + 2) / 3 * 4;
  uint8_t* text = NewData(textSize);
  if (text == nullptr) return 0;
  std::memcpy(text, kPrefix, kPrefixLength);
  // EVP_EncodeBlock adds a zero after its text, which lands in the extra byte from NewData.
  EVP_EncodeBlock(text + kPrefixLength, s, static_cast<int>(sealedSize));
  *out = text;
  *outLength = static_cast<uint32_t>(textSize);
  return 1;
}

// A missing prefix gives 0, as does a failed allocation. Once the prefix matches, bad base64, too
// few bytes or a wrong tag give TOLM_REJECTED.
TOLM_API int Tolm_Decrypt(TOLM_PROVIDER provider, const void* data, uint32_t length, void** out,
                          uint32_t* outLength, uint32_t, uint32_t, uint32_t) {
  if (out != nullptr) *out = nullptr;
  Provider* p = Checked(provider);
  const char* text = static_cast<const char*>(data);
  if (p == nullptr || out == nullptr || outLength == nullptr || text == nullptr || length < kPrefixLength ||
      std::memcmp(text, kPrefix, kPrefixLength) != 0) {
    return 0;
  }
  std::string sealed;
  // The shortest text that can pass has 46 characters: an empty value seals to 28 bytes, or 40
  // base64 characters after the prefix.
  if (!DecodeBase64(text + kPrefixLength, length - kPrefixLength, sealed) ||
      sealed.size() < kNonceSize + kTagSize) {
    return TOLM_REJECTED;
  }
  const size_t plainSize = sealed.size() - kNonceSize - kTagSize;
  uint8_t* plain = NewData(plainSize);
  if (plain == nullptr) return 0;
  if (!Open(*p, reinterpret_cast<uint8_t*>(sealed.data()), sealed.size(), plain)) {
    // Wipes the unverified bytes that Open may have written.
    Tolm_FreeData(plain);
    tolm::report_error("tolm: a value failed authentication");
    return TOLM_REJECTED;
  }
  *out = plain;
  *outLength = static_cast<uint32_t>(plainSize);
  return 1;
}

// A thread that has already loaded the old pointer may still call it, so a replaced function must
// stay callable.
TOLM_API void Tolm_SetLogLogFunction(TOLM_LOG_FN fn) { g_logInfo.store(fn, std::memory_order_release); }

TOLM_API void Tolm_SetLogErrorFunction(TOLM_LOG_FN fn) { g_logError.store(fn, std::memory_order_release); }

// The loader finds these by name, so each needs its own exported symbol although the bodies are
// alike.
#define TOLM_NOT_SUPPORTED(name) \
  TOLM_API int name(void) { return TOLM_E_NOTSUPPORTED; }

TOLM_NOT_SUPPORTED(SIG_GetAvailablePlugins)
TOLM_NOT_SUPPORTED(SIG_GetPluginName)
TOLM_NOT_SUPPORTED(SIG_GetPluginNr)
TOLM_NOT_SUPPORTED(SIG_GetAvailableCertificate)
TOLM_NOT_SUPPORTED(SIG_SelectCertificate)
TOLM_NOT_SUPPORTED(SIG_SelectCertificateBySubject)
TOLM_NOT_SUPPORTED(SIG_ReleaseCertificate)
TOLM_NOT_SUPPORTED(SIG_GetSHA1ThumbprintFromCertificate)
TOLM_NOT_SUPPORTED(SIG_GetShortDescriptionFromCertificate)
TOLM_NOT_SUPPORTED(SIG_GetFilterAndSubFilter)
TOLM_NOT_SUPPORTED(SIG_GetFirstSignatureDictionaryElement)
TOLM_NOT_SUPPORTED(SIG_GetNextSignatureDictionaryElement)
TOLM_NOT_SUPPORTED(SIG_GetSignatureLength)
TOLM_NOT_SUPPORTED(SIG_GetSignature)
