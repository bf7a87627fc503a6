// Text operations of the setting kinds: the public pair with the crypt step for
// ENCRYPT settings, and each kind's own text form. While a setting is
// STAYINPENDING its slot holds texts, so every kind then uses the placeholder's
// text operations.
#include <cstring>
#include <string>
#include <vector>

#include "StsMan/StsCrypt.h"
#include "StsMan/StsDataAccess.h"
#include "StsMan/StsTextForms.h"
#include "platform/Codepage.h"

using vek::sts::CSection;
using vek::sts::CTextOut;
using vek::sts::EmptyText;
using vek::sts::kCsValues;

// ---- The public pair ----------------------------------------------------------

namespace {

// A reference passes texts to its target, so it encrypts as the target does: an
// ENCRYPT value never leaves in the clear, nor is a stored text taken as its
// plain value, through a reference to it.
bool Encrypts(CBaseSettingData& s) {
  if (s.IsSetFlg(STSF_ENCRYPT)) return true;
  if (s.GetType() != STS_REFERENCE) return false;
  const CBaseSettingData* target = static_cast<CRefSettingData&>(s).GetValue();
  return target != nullptr && target->IsSetFlg(STSF_ENCRYPT);
}

}  // namespace

tagSTSIRC CBaseSettingData::SetValueAsString(const char* text) {
  if (!Encrypts(*this)) return SetValueAsStringWithoutEncrypt(text);
  if (text == nullptr) return STSIRC_BADTEXT;
  if (!vek::sts::CryptReady()) return STSIRC_NOCRYPT;
  if (*text == 0) return SetValueAsStringWithoutEncrypt(text);
  std::string plain;
  switch (vek::sts::CryptDecrypt(text, plain)) {
    case vek::sts::CryptResult::ok:
      break;
    case vek::sts::CryptResult::foreign:
      // Not a text the plug-in wrote (a value typed in by hand): taken as it is.
      return SetValueAsStringWithoutEncrypt(text);
    case vek::sts::CryptResult::refused:
      // A forged or damaged value never becomes the setting's value.
      return STSIRC_BADTEXT;
    case vek::sts::CryptResult::missing:
      return STSIRC_NOCRYPT;
  }
  const tagSTSIRC rc = SetValueAsStringWithoutEncrypt(plain.c_str());
  vek::sts::Wipe(plain);
  return rc;
}

tagSTSIRC CBaseSettingData::GetValueAsString(char* buffer, unsigned* size) {
  if (size == nullptr) return STSIRC_EXCEPTION;
  if (buffer == nullptr) *size = 1;
  if (!Encrypts(*this)) return GetValueAsStringWithoutEncrypt(buffer, size);
  if (!vek::sts::CryptReady()) return EmptyText(buffer, size, STSIRC_NOCRYPT);
  std::string plain(1024, '\0');
  tagSTSIRC rc;
  for (;;) {
    unsigned n = static_cast<unsigned>(plain.size());
    rc = GetValueAsStringWithoutEncrypt(plain.data(), &n);
    if (rc != STSIRC_SHORTBUFFER || n <= plain.size()) break;
    vek::sts::Wipe(plain);
    plain.assign(n, '\0');
  }
  if (rc != STSIRC_OK) {
    vek::sts::Wipe(plain);
    return EmptyText(buffer, size, rc);
  }
  plain.resize(std::strlen(plain.c_str()));
  std::string stored;
  const vek::sts::CryptResult crypt = vek::sts::CryptEncrypt(plain, stored);
  vek::sts::Wipe(plain);
  // A value that could not be encrypted is never handed out in any other form.
  if (crypt != vek::sts::CryptResult::ok) return EmptyText(buffer, size, STSIRC_NOCRYPT);
  CTextOut out(buffer, size);
  out.Put(stored.data(), stored.size());
  return out.Finish(size);
}

// ---- The kinds ----------------------------------------------------------------

namespace {

// Runs a kind's text operation under the value section; an exception gives code 3
// (writers also empty the buffer).
template <typename Fn>
tagSTSIRC Guarded(Fn fn) noexcept {
  // Both wrappers are noexcept, so whatever fn throws, such as std::bad_alloc from a string copy,
  // has to be turned into a code here.
  try {
    CSection values(kCsValues);
    return fn();
  } catch (...) {
    return STSIRC_EXCEPTION;
  }
}

// The counterpart of Guarded for writers. The null test on size has to come before fn runs,
// because CTextOut reads *size when there is a buffer, and EmptyText is handed size when an
// exception is caught.
template <typename Fn>
tagSTSIRC GuardedWrite(char* buffer, unsigned* size, Fn fn) noexcept {
  if (size == nullptr) return STSIRC_EXCEPTION;
  try {
    CSection values(kCsValues);
    return fn();
  } catch (...) {
    return EmptyText(buffer, size, STSIRC_EXCEPTION);
  }
}

// The pieces of an array text between commas, each terminated in place; an empty
// text has none.
std::vector<char*> SplitPieces(std::string& text) {
  // The pieces point into text, so the caller must keep that string alive and unresized while
  // using them. "1,,3" gives "1", "" and "3", and "1," gives "1" and "".
  std::vector<char*> pieces;
  if (text.empty()) return pieces;
  char* p = text.data();
  for (;;) {
    pieces.push_back(p);
    char* comma = std::strchr(p, ',');
    // The last piece needs no zero written, as it ends at the string's own terminator.
    if (comma == nullptr) break;
    *comma = 0;
    p = comma + 1;
  }
  return pieces;
}

// Reads the pieces of text into elements 0, 1, 2 ... of an array through
// SetValAt; missing pieces leave their elements, surplus pieces are ignored, and
// a piece that cannot be read leaves its element and makes the result -3.
template <typename Kind, typename E, typename Parse>
tagSTSIRC ReadElements(Kind& k, int count, const char* text, Parse parse) {
  // Splitting overwrites the commas, so it works on a copy of the caller's text.
  std::string copy(text);
  const std::vector<char*> pieces = SplitPieces(copy);
  tagSTSIRC rc = STSIRC_OK;
  // The smaller of the two counts: "1,2" for an array of four touches elements 0 and 1, while five
  // pieces for it stop after element 3.
  const size_t n = pieces.size() < static_cast<size_t>(count) ? pieces.size() : static_cast<size_t>(count);
  for (size_t i = 0; i < n; ++i) {
    E v{};
    if (parse(pieces[i], &v)) {
      // Each element is stored as soon as it is read, and a later bad piece does not undo it:
      // "1,99999999999,3" for an INT array of three sets elements 0 and 2, keeps element 1 and
      // returns STSIRC_BADTEXT.
      k.SetValAt(static_cast<int>(i), v);
    } else {
      rc = STSIRC_BADTEXT;
    }
  }
  return rc;
}

// An element of an enumeration array uses the bit-field form, the same one that the piece parser
// of the array reader expects.
void PutIntElement(CTextOut& out, STSTYPES type, const CEnumType* enumType, int32_t v) {
  if (type == STS_ARRAY_INT) {
    out.PutInt(v);
  } else {
    vek::sts::PutBitField(out, enumType, static_cast<uint32_t>(v));
  }
}

}  // namespace

tagSTSIRC CIntSettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) {
  if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::GetValueAsStringWithoutEncrypt(buffer, size);
  return GuardedWrite(buffer, size, [&] {
    CTextOut out(buffer, size);
    const int32_t v = GetValue();
    // An enumeration setting without its type has no names to write, so it falls back to the plain
    // number; the reader below makes the same choice, which keeps both directions in step.
    if (m_type == STS_INT || m_enumType == nullptr) {
      out.PutInt(v);
      // The minimum holds for short numbers too: "5" is refused in a buffer of 4 bytes. Twelve
      // bytes fit the longest value, "-2147483648", with its terminator.
      return out.Finish(size, vek::sts::kIntTextSize);
    }
    vek::sts::PutBitField(out, m_enumType, static_cast<uint32_t>(v));
    return out.Finish(size);
  });
}

tagSTSIRC CIntSettingData::SetValueAsStringWithoutEncrypt(const char* text) {
  if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::SetValueAsStringWithoutEncrypt(text);
  if (text == nullptr) return STSIRC_BADTEXT;
  return Guarded([&] {
    int32_t v = 0;
    if (m_type == STS_INT || m_enumType == nullptr) {
      if (!vek::sts::ParseIntText(text, &v)) return STSIRC_BADTEXT;
    } else {
      // ParseBitField takes a writable text, so it gets a copy.
      std::string copy(text);
      if (!vek::sts::ParseBitField(m_enumType, copy.data(), &v)) return STSIRC_BADTEXT;
    }
    // Reached only after a successful parse, so a bad text leaves the old value in place.
    SetValue(v);
    return STSIRC_OK;
  });
}

tagSTSIRC CDoubleSettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) {
  if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::GetValueAsStringWithoutEncrypt(buffer, size);
  return GuardedWrite(buffer, size, [&] {
    CTextOut out(buffer, size);
    vek::sts::PutDouble(out, GetValue());
    // As with INT values, the minimum of 22 bytes applies however short the number's text is.
    return out.Finish(size, vek::sts::kDoubleTextSize);
  });
}

tagSTSIRC CDoubleSettingData::SetValueAsStringWithoutEncrypt(const char* text) {
  if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::SetValueAsStringWithoutEncrypt(text);
  if (text == nullptr) return STSIRC_BADTEXT;
  return Guarded([&] {
    double v = 0.0;
    // Only a range error is refused; a text without a number is stored as 0.0 and reported as
    // STSIRC_OK.
    if (!vek::sts::ParseDoubleText(text, &v)) return STSIRC_BADTEXT;
    SetValue(v);
    return STSIRC_OK;
  });
}

// A string without value (a null buffer in its slot) is valueless, never a text.
tagSTSIRC CStringSettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) {
  if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::GetValueAsStringWithoutEncrypt(buffer, size);
  return GuardedWrite(buffer, size, [&] {
    const char* v = GetValue();
    // Keeps a missing string apart from an empty one: both leave an empty text, but an empty
    // string returns STSIRC_OK from Finish.
    if (v == nullptr) return EmptyText(buffer, size, STSIRC_VALUELESS);
    CTextOut out(buffer, size);
    vek::sts::PutEscaped(out, v, std::strlen(v));
    return out.Finish(size);
  });
}

tagSTSIRC CStringSettingData::SetValueAsStringWithoutEncrypt(const char* text) {
  if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::SetValueAsStringWithoutEncrypt(text);
  if (text == nullptr) return STSIRC_BADTEXT;
  return Guarded([&] {
    SetValue(vek::sts::Unescape(text, false).c_str());
    return STSIRC_OK;
  });
}

tagSTSIRC CUStringSettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) {
  if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::GetValueAsStringWithoutEncrypt(buffer, size);
  return GuardedWrite(buffer, size, [&] {
    const char16_t* v = GetValue();
    if (v == nullptr) return EmptyText(buffer, size, STSIRC_VALUELESS);
    const size_t units = vek::sts::TextLength(v);
    std::string utf8;
    // An empty string skips the conversion and leaves utf8 empty. Otherwise the first call,
    // without a buffer, measures and the second one converts: the single unit U+00E9 becomes two
    // bytes, which PutEscaped then writes as escapes.
    if (units > 0) {
      using vek::platform::Codepage;
      utf8.resize(vek::platform::utf16_to_mb(Codepage::utf8, v, units, nullptr, 0));
      vek::platform::utf16_to_mb(Codepage::utf8, v, units, utf8.data(), utf8.size());
    }
    CTextOut out(buffer, size);
    vek::sts::PutEscaped(out, utf8.data(), utf8.size());
    return out.Finish(size);
  });
}

tagSTSIRC CUStringSettingData::SetValueAsStringWithoutEncrypt(const char* text) {
  if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::SetValueAsStringWithoutEncrypt(text);
  if (text == nullptr) return STSIRC_BADTEXT;
  return Guarded([&] {
    const std::string bytes = vek::sts::Unescape(text, true);
    std::u16string wide;
    if (!bytes.empty()) {
      using vek::platform::Codepage;
      // Measures first, then converts into a string of exactly that many units.
      wide.resize(vek::platform::mb_to_utf16(Codepage::utf8, bytes.data(), bytes.size(), nullptr, 0));
      vek::platform::mb_to_utf16(Codepage::utf8, bytes.data(), bytes.size(), wide.data(), wide.size());
    }
    SetValue(wide.c_str());
    return STSIRC_OK;
  });
}

tagSTSIRC CIntArraySettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) {
  if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::GetValueAsStringWithoutEncrypt(buffer, size);
  return GuardedWrite(buffer, size, [&] {
    const int* v = GetValue();
    if (v == nullptr) return EmptyText(buffer, size, STSIRC_VALUELESS);
    CTextOut out(buffer, size);
    // A set skips its clear elements, so the index cannot tell whether a comma is due. The set
    // {0,1,0,1} without names for 1 and 3 is written as "1,3".
    bool first = true;
    for (int i = 0; i < m_count; ++i) {
      if (m_type == STS_SET) {
        // One item per index whose element is set: the element named by that
        // value, or the index itself.
        if (v[i] == 0) continue;
        if (!first) out.Put(',');
        if (const char* name = vek::sts::NameOfValue(m_enumType, i)) {
          out.Put(name);
        } else {
          out.PutInt(i);
        }
      } else {
        if (!first) out.Put(',');
        PutIntElement(out, m_type, m_enumType, v[i]);
      }
      first = false;
    }
    return out.Finish(size);
  });
}

tagSTSIRC CIntArraySettingData::SetValueAsStringWithoutEncrypt(const char* text) {
  if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::SetValueAsStringWithoutEncrypt(text);
  if (text == nullptr) return STSIRC_BADTEXT;
  return Guarded([&] {
    if (m_type == STS_SET) {
      // Every piece names one index to set; all others are cleared.
      std::string copy(text);
      tagSTSIRC rc = STSIRC_OK;
      // Starting from zeros makes the text the complete new set: "1,3" with four elements gives
      // {0,1,0,1}, and an empty text clears all of them.
      std::vector<int> members(static_cast<size_t>(m_count), 0);
      for (char* piece : SplitPieces(copy)) {
        int32_t index = 0;
        if (!vek::sts::ParseBitField(m_enumType, piece, &index)) {
          // The remaining pieces are still read, and the indexes that could be read are stored
          // even though the result is STSIRC_BADTEXT.
          rc = STSIRC_BADTEXT;
        } else if (index >= 0 && index < m_count) {
          // An index outside 0 to m_count - 1 is dropped without changing the result code.
          members[static_cast<size_t>(index)] = 1;
        }
      }
      // The whole set is stored in one call. With no elements, data() may be null, so the call is
      // left out.
      if (m_count > 0) SetValue(members.data());
      return rc;
    }
    // Unlike a set, these arrays merge: "7" for {1,2,3} gives {7,2,3}.
    const bool plain = m_type == STS_ARRAY_INT;
    return ReadElements<CIntArraySettingData, int32_t>(*this, m_count, text, [&](char* piece, int32_t* v) {
      return plain ? vek::sts::ParseIntText(piece, v) : vek::sts::ParseBitField(m_enumType, piece, v);
    });
  });
}

tagSTSIRC CDoubleArraySettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) {
  if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::GetValueAsStringWithoutEncrypt(buffer, size);
  return GuardedWrite(buffer, size, [&] {
    const double* v = GetValue();
    if (v == nullptr) return EmptyText(buffer, size, STSIRC_VALUELESS);
    CTextOut out(buffer, size);
    for (int i = 0; i < m_count; ++i) {
      // No element is skipped here, so the index alone decides about the comma.
      if (i > 0) out.Put(',');
      vek::sts::PutDouble(out, v[i]);
    }
    return out.Finish(size);
  });
}

tagSTSIRC CDoubleArraySettingData::SetValueAsStringWithoutEncrypt(const char* text) {
  if (IsSetFlg(STSF_STAYINPENDING)) return CBaseSettingData::SetValueAsStringWithoutEncrypt(text);
  if (text == nullptr) return STSIRC_BADTEXT;
  return Guarded([&] {
    // An empty piece counts as a text without a number, so "1.5,,2" stores 1.5, 0.0 and 2.0.
    return ReadElements<CDoubleArraySettingData, double>(
        *this, m_count, text, [](char* piece, double* v) { return vek::sts::ParseDoubleText(piece, v); });
  });
}
