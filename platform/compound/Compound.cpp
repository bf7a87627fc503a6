// The free functions of the compound-file service: create, open, recognise.
#include "platform/compound/Compound.h"

#include <cstdlib>
#include <cstring>

#include "platform/compound/Docfile.h"
#include "platform/compound/Guarded.h"
#include "platform/compound/Storage.h"

namespace vek::platform {
namespace {

constexpr uint32_t kAccessMask = 0x3;
constexpr uint32_t kShareMask = 0x70;

// Direct mode knows three roots: a writer that excludes everyone, a reader that
// excludes everyone, and a reader that lets other readers in.
HRESULT check_root_mode(uint32_t mode, uint32_t extra) {
  // Create passes STGM_CREATE as extra and open passes 0, so mode 0x1012 (create, exclusive,
  // read-write) is accepted by the first, while the second rejects it because 0x1000 lies outside
  // 0x73. Access value 3 is no valid mode.
  if ((mode & ~(kAccessMask | kShareMask | extra)) != 0 || (mode & kAccessMask) == kAccessMask) {
    return STG_E_INVALIDFLAG;
  }
  const uint32_t share = mode & kShareMask;
  if (share == STGM_SHARE_EXCLUSIVE) return S_OK;
  // A nonzero extra marks a create call, which must be exclusive even when the mode only reads.
  if (share == STGM_SHARE_DENY_WRITE && !cfb::mode_writes(mode) && extra == 0) return S_OK;
  // A mode with no share bits ends here too; there is no default share.
  return STG_E_INVALIDFLAG;
}

}  // namespace

HRESULT stg_create_docfile(const char16_t* path, uint32_t mode, IStorage** root) {
  if (root == nullptr) return STG_E_INVALIDPOINTER;
  *root = nullptr;
  // The output is already null here, so a caller sees null after any later failure.
  if (path == nullptr) return STG_E_INVALIDPOINTER;
  const HRESULT hr = check_root_mode(mode, STGM_CREATE);
  if (hr != S_OK) return hr;
  return cfb::guarded([&] {
    // STGM_CREATE only selects replacement of an existing file; it is stripped before the mode
    // reaches the root storage.
    auto doc = cfb::CDocfile::Create(cfb::os_path_from_utf16(path), (mode & STGM_CREATE) != 0);
    *root = cfb::make_root_storage(std::move(doc), mode & ~STGM_CREATE);
    return S_OK;
  });
}

HRESULT stg_open_storage(const char16_t* path, uint32_t mode, IStorage** root) {
  if (root == nullptr) return STG_E_INVALIDPOINTER;
  *root = nullptr;
  if (path == nullptr) return STG_E_INVALIDPOINTER;
  const HRESULT hr = check_root_mode(mode, 0);
  if (hr != S_OK) return hr;
  return cfb::guarded([&] {
    const bool writable = cfb::mode_writes(mode);
    // check_root_mode has left only two share values, and a writable open is always exclusive.
    const auto share = (mode & kShareMask) == STGM_SHARE_EXCLUSIVE ? cfb::CDiskFile::Share::kExclusive
                                                                   : cfb::CDiskFile::Share::kDenyWrite;
    auto doc = cfb::CDocfile::Open(cfb::os_path_from_utf16(path), writable, share);
    *root = cfb::make_root_storage(std::move(doc), mode);
    return S_OK;
  });
}

HRESULT stg_is_storage_file(const char16_t* path) {
  if (path == nullptr) return STG_E_INVALIDPOINTER;
  return cfb::guarded([&] {
    // Taking no share lock lets the probe work on a file that is open elsewhere.
    const cfb::CDiskFile file = cfb::CDiskFile::OpenForProbe(cfb::os_path_from_utf16(path));
    // ReadAt fills missing bytes with zeros instead of failing, so short files are turned away by
    // size first.
    if (file.Size() < cfb::kHeaderSize) return S_FALSE;
    uint8_t signature[sizeof cfb::kSignature];
    file.ReadAt(0, signature, sizeof signature);
    // Only the signature is compared, so S_OK does not promise that stg_open_storage will succeed.
    return std::memcmp(signature, cfb::kSignature, sizeof signature) == 0 ? S_OK : S_FALSE;
  });
}

// The pointer must come from the malloc family, not from new.
void task_mem_free(void* p) noexcept { std::free(p); }

}  // namespace vek::platform
