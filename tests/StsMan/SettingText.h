// Test helper: the text a setting writes through GetValueAsString, asked with a
// buffer of exactly the size the setting reports.
#pragma once

#include <cstring>
#include <string>

#include "StsManData.h"

inline std::string TextOf(CBaseSettingData* d, tagSTSIRC* rc = nullptr) {
  unsigned size = 0;
  tagSTSIRC r = d->GetValueAsString(nullptr, &size);
  std::string text(size > 0 ? size : 1, '\x7f');
  if (r == STSIRC_OK) r = d->GetValueAsString(text.data(), &size);
  if (rc != nullptr) *rc = r;
  text.resize(std::strlen(text.c_str()));
  return text;
}
