// Internal: how the setting wrappers and the enumeration-setting functions put a
// new setting into the tree: the setting already held under the key wins.
#pragma once

#include <cstdint>

#include "StsManData.h"

namespace vek::sts {

// Inserts data under key below StsManRoot and returns the setting the tree holds
// there afterwards; data is deleted when the tree kept another one. Null (data
// deleted) when nothing could be inserted.
CBaseSettingData* InsertSetting(const char* key, CBaseSettingData* data);
// Inserts a reference with flags (bit 31 dropped) and binds it through its link
// node; returns the setting held under key, as InsertSetting.
CBaseSettingData* InsertReference(const char* key, uint32_t flags);

// Bits of STSTYPES values, for the kinds a wrapper accepts.
inline constexpr uint32_t KindBit(STSTYPES t) { return 1u << t; }
inline constexpr uint32_t kIntKinds = KindBit(STS_INT) | KindBit(STS_ENUM) | KindBit(STS_BOOL);
inline constexpr uint32_t kIntArrayKinds =
    KindBit(STS_ARRAY_INT) | KindBit(STS_ARRAY_ENUM) | KindBit(STS_ARRAY_BOOL) | KindBit(STS_SET);

// The setting a wrapper works on: a reference's current target, and only when it
// is of one of the kinds given (a key that another module declared with another
// kind, or a reference to another kind, counts as missing). Null when missing.
CBaseSettingData* Resolve(CBaseSettingData* data, uint32_t kinds) noexcept;

}  // namespace vek::sts
