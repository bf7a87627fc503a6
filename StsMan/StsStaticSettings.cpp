// The library's static settings and the readers through which the error recorder
// consults "Kernel.DumpError" and "Kernel.DumpErrorFile".
#include <atomic>
#include <new>
#include <string>

#include "StsManSetting.h"
#include "StsMan/StsEnumAccess.h"
#include "StsMan/StsInsert.h"
#include "StsMan/StsKindOps.h"
#include "StsMan/StsStatics.h"
#include "runtime/RmErrDump.h"

struct CStsStatics {
  static constexpr CStringSetting NoString() { return CStringSetting(nullptr); }
  static constexpr CBoolSetting NoBool() { return CBoolSetting(nullptr); }
  static constexpr CUStringSetting NoUString() { return CUStringSetting(nullptr); }
  static CBaseSettingData* DumpErrorData() { return sts_dumpError.m_data; }
  static CBaseSettingData* DumpErrorFileData() { return sts_dumpErrorFileW.m_data; }
  static void Forget() {
    sts_splVertDicts.m_data = nullptr;
    sts_dumpError.m_data = nullptr;
    sts_dumpErrorFileW.m_data = nullptr;
  }
};

// Constant-initialised without data; the load order constructs them in place.
constinit VEK_API CStringSetting sts_splVertDicts = CStsStatics::NoString();
constinit VEK_API CBoolSetting sts_dumpError = CStsStatics::NoBool();
constinit VEK_API CUStringSetting sts_dumpErrorFileW = CStsStatics::NoUString();

namespace {

// Read on every recorded error code: no lock. The setting is GLOBAL, so its value
// is the object's own, which writers store atomically.
bool DumpErrorOn() noexcept {
  CBaseSettingData* d = vek::sts::Resolve(CStsStatics::DumpErrorData(), vek::sts::kIntKinds);
  if (d == nullptr) return false;
  int value = 0;
  if (CStsKindOps::GlobalIntRelaxed(*static_cast<CIntSettingData*>(d), &value)) return value != 0;
  return static_cast<CIntSettingData*>(d)->GetValue() != 0;
}

size_t DumpErrorFile(char16_t* out, size_t capacity) noexcept {
  std::u16string name;
  try {
    CBaseSettingData* d = vek::sts::Resolve(CStsStatics::DumpErrorFileData(), vek::sts::KindBit(STS_USTRING));
    if (d == nullptr || !static_cast<CUStringSettingData*>(d)->GetValueCopy(name)) name = u"VekErr.log";
  } catch (const std::bad_alloc&) {
    // The whole-length answer below makes the recorder skip the line.
    if (capacity > 0) out[0] = 0;
    return capacity;
  }
  if (capacity == 0) return name.size();
  const size_t n = name.size() < capacity ? name.size() : capacity - 1;
  name.copy(out, n);
  out[n] = 0;
  return name.size();
}

constexpr vek::ErrorDumpSettings kDumpReaders = {&DumpErrorOn, &DumpErrorFile};

}  // namespace

void StsBuildBoolEnumType() { CStsEnumAccess::BuildBoolType(); }

void StsFreeBoolEnumType() noexcept { CStsEnumAccess::FreeBoolType(); }

void StsBuildSettingVerticalDictionaries() {
  new (&sts_splVertDicts) CStringSetting("Kernel.Talbrin.Spell.VerticalDictionaries", 0, "");
}

void StsBuildSettingDumpError() {
  new (&sts_dumpError) CBoolSetting("Kernel.DumpError",
                                    STSF_HIDDEN | STSF_DONTSAVE | STSF_GLOBAL | STSF_DONTSETTODEFAULT, false);
}

void StsBuildSettingDumpErrorFile() {
  new (&sts_dumpErrorFileW) CUStringSetting("Kernel.DumpErrorFile", STSF_HIDDEN | STSF_DONTSAVE | STSF_GLOBAL,
                                            u"VekErr.log");
  vek::set_error_dump_settings(&kDumpReaders);
}

void StsForgetStaticSettings() noexcept {
  vek::set_error_dump_settings(nullptr);
  CStsStatics::Forget();
}
