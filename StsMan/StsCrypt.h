// Internal: encryption of the text forms of ENCRYPT settings through the crypt
// plug-in, loaded from the library's own folder on first use.
#pragma once

#include <string>

namespace vek::sts {

enum class CryptResult {
  ok,       // the output holds the result
  missing,  // no plug-in or no provider: the text operation reports -4
  foreign,  // decryption only: not a text the plug-in wrote; it is taken as plain text
  refused,  // decryption only: the plug-in's form, but not authentic (tampered, other key)
};

// Loads the plug-in and its provider when no plug-in object exists yet (the load
// runs once at a time); false when there is no provider.
bool CryptReady() noexcept;
// Encrypts plain (not empty or empty) into its stored text.
CryptResult CryptEncrypt(const std::string& plain, std::string& stored) noexcept;
// Decrypts a stored text that is not empty.
CryptResult CryptDecrypt(const char* stored, std::string& plain) noexcept;
// Releases the provider and unloads the plug-in (library detach).
void CryptRelease() noexcept;

// Overwrites a buffer that held a plain text before it is freed.
void Wipe(std::string& s) noexcept;

}  // namespace vek::sts
