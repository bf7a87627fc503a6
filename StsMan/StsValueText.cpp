// Text operations of the setting kinds: the public pair with the crypt step, and
// each kind's own text form. While a setting is STAYINPENDING its slot holds
// texts, so every kind then uses the placeholder's text operations.
//
// The text forms of the value kinds and the crypt plug-in are not part of this
// build yet: a kind's text reader and writer report STSIRC_BADTEXT, and ENCRYPT
// settings report STSIRC_NOCRYPT (no crypt provider).
#include "StsMan/StsDataAccess.h"

// No crypt provider exists in this build, so ENCRYPT settings have no text form.
tagSTSIRC CBaseSettingData::SetValueAsString(const char* text) {
  if (IsSetFlg(STSF_ENCRYPT)) return STSIRC_NOCRYPT;
  return SetValueAsStringWithoutEncrypt(text);
}

tagSTSIRC CBaseSettingData::GetValueAsString(char* buffer, unsigned* size) {
  if (size == nullptr) return STSIRC_EXCEPTION;
  if (buffer == nullptr) *size = 1;
  if (IsSetFlg(STSF_ENCRYPT)) return STSIRC_NOCRYPT;
  return GetValueAsStringWithoutEncrypt(buffer, size);
}

#define VEK_STS_TEXT_FORMS_PENDING_ONLY(Kind)                                                      \
  tagSTSIRC Kind::GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) {                   \
    if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::GetValueAsStringWithoutEncrypt(buffer, size); \
    if (size != nullptr) {                                                                         \
      if (buffer == nullptr) {                                                                     \
        *size = 0;                                                                                 \
      } else if (*size > 0) {                                                                      \
        buffer[0] = 0;                                                                             \
      }                                                                                            \
    }                                                                                              \
    return STSIRC_BADTEXT;                                                                         \
  }                                                                                                \
  tagSTSIRC Kind::SetValueAsStringWithoutEncrypt(const char* text) {                               \
    if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::SetValueAsStringWithoutEncrypt(text); \
    return STSIRC_BADTEXT;                                                                         \
  }

VEK_STS_TEXT_FORMS_PENDING_ONLY(CIntSettingData)
VEK_STS_TEXT_FORMS_PENDING_ONLY(CDoubleSettingData)
VEK_STS_TEXT_FORMS_PENDING_ONLY(CStringSettingData)
VEK_STS_TEXT_FORMS_PENDING_ONLY(CUStringSettingData)
VEK_STS_TEXT_FORMS_PENDING_ONLY(CIntArraySettingData)
VEK_STS_TEXT_FORMS_PENDING_ONLY(CDoubleArraySettingData)

#undef VEK_STS_TEXT_FORMS_PENDING_ONLY
