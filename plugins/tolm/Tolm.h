// The crypt and signature plug-in libTolm.so: the entry points the settings
// manager looks up, and what each one promises.
//
// Values are sealed with AES-256-GCM under a per-user random 256-bit key kept in
// $XDG_CONFIG_HOME/vantrel/tolm.key (else ~/.config/vantrel/tolm.key), created
// 0600 on first use; a key file (or its folder) that another user could read or
// change is refused. Each value gets a fresh random nonce, and the stored text is
// printable: "TOLM1:" followed by the base64 form of nonce, ciphertext and tag.
// The algorithm identifier callers pass is ignored: every value is sealed the
// same way. The key is wiped when its provider is released and never written
// anywhere else.
#pragma once

#include <cstdint>

#define TOLM_API extern "C" __attribute__((visibility("default")))

typedef void* TOLM_PROVIDER;
// Receives one message of the plug-in (never key material).
typedef void (*TOLM_LOG_FN)(const char* message);

// The result of the signature entry points, which this plug-in does not provide.
inline constexpr int TOLM_E_NOTSUPPORTED = static_cast<int>(0x80004001u);
// Tolm_Decrypt: the text has the plug-in's form but is not authentic.
inline constexpr int TOLM_REJECTED = -1;

// Does nothing (every algorithm identifier is allowed, and ignored); returns 0.
TOLM_API int Tolm_DisableAlgorithmPermissionCheck(void);
// A provider holding the user's key (the key file made when missing), or null
// when the key cannot be had safely. flags is not used.
TOLM_API TOLM_PROVIDER Tolm_GetProvider(int flags);
// Wipes the key and frees the provider; null does nothing.
TOLM_API void Tolm_ReleaseProvider(TOLM_PROVIDER provider);
// Frees (and first wipes) data returned by Tolm_Encrypt or Tolm_Decrypt.
TOLM_API void Tolm_FreeData(void* data);
// Seals length bytes of data. 1 with *out (length bytes in *outLength, to be
// freed with Tolm_FreeData), 0 on failure with *out null.
TOLM_API int Tolm_Encrypt(TOLM_PROVIDER provider, const void* data, uint32_t length, void** out,
                          uint32_t* outLength, uint32_t flags, uint32_t algorithm, uint32_t reserved);
// Opens a stored text of length bytes. 1 with the plain bytes as for Tolm_Encrypt;
// 0 when the text is not in the plug-in's form; TOLM_REJECTED when it is, but it
// fails authentication (changed, or sealed under another key). *out is null
// unless the result is 1.
TOLM_API int Tolm_Decrypt(TOLM_PROVIDER provider, const void* data, uint32_t length, void** out,
                          uint32_t* outLength, uint32_t flags, uint32_t algorithm, uint32_t reserved);
// Where the plug-in sends its informational and its error messages (null: none).
TOLM_API void Tolm_SetLogLogFunction(TOLM_LOG_FN fn);
TOLM_API void Tolm_SetLogErrorFunction(TOLM_LOG_FN fn);

// Signature entry points: present for the loader, each returns TOLM_E_NOTSUPPORTED.
TOLM_API int SIG_GetAvailablePlugins(void);
TOLM_API int SIG_GetPluginName(void);
TOLM_API int SIG_GetPluginNr(void);
TOLM_API int SIG_GetAvailableCertificate(void);
TOLM_API int SIG_SelectCertificate(void);
TOLM_API int SIG_SelectCertificateBySubject(void);
TOLM_API int SIG_ReleaseCertificate(void);
TOLM_API int SIG_GetSHA1ThumbprintFromCertificate(void);
TOLM_API int SIG_GetShortDescriptionFromCertificate(void);
TOLM_API int SIG_GetFilterAndSubFilter(void);
TOLM_API int SIG_GetFirstSignatureDictionaryElement(void);
TOLM_API int SIG_GetNextSignatureDictionaryElement(void);
TOLM_API int SIG_GetSignatureLength(void);
TOLM_API int SIG_GetSignature(void);
