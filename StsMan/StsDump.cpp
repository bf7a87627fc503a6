// The settings dump: one line per setting of a subtree that passes the type,
// flag and default filters, with its type, flags and value, for diagnostics.
#include <string>

#include "StsMan/StsPersist.h"
#include "Vekfile.h"

// Writes a subtree as text, one line per setting that passes the filters, parents before their
// children. The static fields carry the output handle, the filters and the line count through the
// recursion, so they must be set before DumpSubtree starts and two dumps cannot run at once with
// different settings. DumpSubtree asks the three match methods, then writes the name and the
// columns chosen by the format bits. The initial filter values let every setting through.
uint64_t CStsTreeNode::dump_filedesc = 0;
uint32_t CStsTreeNode::dump_format = 0;
STSTYPES CStsTreeNode::dump_type = static_cast<STSTYPES>(-1);
bool CStsTreeNode::dump_negtype = false;
uint32_t CStsTreeNode::dump_flgs = 0xFFFFFFFFu;
bool CStsTreeNode::dump_negflgs = false;
int CStsTreeNode::dump_isdefault = -1;
uint32_t CStsTreeNode::dump_numofwritten = 0;

namespace {

void Write(const std::string& text) {
  unsigned written = 0;
  kVekWrite(CStsTreeNode::dump_filedesc, text.data(), static_cast<unsigned>(text.size()), &written);
}

// Indexed by the numeric type, so the order must follow STSTYPES; a value of 12 or more prints as
// ERROR!!!.
constexpr const char* kTypeNames[] = {"UNDEFINED", "ENUM",         "INT",        "DOUBLE",     "BOOL", "STRING",
                                      "USTRING",   "ARRAY_INT",    "ARRAY_DOUBLE", "ARRAY_ENUM", "ARRAY_BOOL", "SET"};

// The names of the flag bits 0x1 to 0x200, in bit order; only the first has no bar.
constexpr const char* kFlagNames[] = {"HIDDEN", "|INFO",          "|DONTSAVE",  "|GLOBAL",    "|ENCRYPT",
                                      "|USER",  "|BITFIELD",      "|STAYINPENDING", "|CLONEDBIT", "|DONTSETTODEFAULT"};

}  // namespace

void CStsTreeNode::DumpWriteType() {
  const uint32_t type = m_setting != nullptr ? m_setting->GetType() : STS_UNDEFINED;
  Write(std::string(", ") + (type < sizeof kTypeNames / sizeof kTypeNames[0] ? kTypeNames[type] : "ERROR!!!"));
}

// Bits 0x1 and 0x4 together give ", HIDDEN|DONTSAVE"; DEFAULT stands for none of the ten named
// bits being set.
void CStsTreeNode::DumpWriteFlags() {
  std::string text = ", ";
  bool any = false;
  for (uint32_t bit = 0; bit < sizeof kFlagNames / sizeof kFlagNames[0]; ++bit) {
    if (m_setting != nullptr && m_setting->IsSetFlg(1u << bit)) {
      text += kFlagNames[bit];
      any = true;
    }
  }
  if (!any) text += "DEFAULT";
  Write(text);
}

// False only when the value could not be decrypted; a setting without a value still counts as
// shown.
bool CStsTreeNode::DumpWriteValue() {
  std::string value;
  const tagSTSIRC rc = m_setting != nullptr ? vek::sts::ReadValueText(m_setting, value) : STSIRC_VALUELESS;
  if (rc == STSIRC_NOCRYPT) {
    Write(", !!! Encrypted value !!!");
    return false;
  }
  if (rc == STSIRC_VALUELESS) {
    Write(", !!! VALUELESS !!!");
  } else {
    Write(std::string(", ") + value.c_str());
  }
  return true;
}

bool CStsTreeNode::DumpMatchType() {
  if (dump_type == static_cast<STSTYPES>(-1)) return true;
  // With dump_negtype false only the chosen type passes; with it true, every other type does.
  return m_setting != nullptr && dump_negtype != (m_setting->GetType() == dump_type);
}

bool CStsTreeNode::DumpMatchFlags() {
  if (dump_flgs == 0xFFFFFFFFu) return true;
  return m_setting != nullptr && dump_negflgs != m_setting->IsSetFlg(dump_flgs);
}

bool CStsTreeNode::DumpMatchValue() {
  if (dump_isdefault == -1) return true;
  return m_setting != nullptr && m_setting->IsDefault() == (dump_isdefault != 0);
}

bool CStsTreeNode::DumpSubtree() {
  bool shown = true;
  if (m_setting != nullptr && DumpMatchType() && DumpMatchFlags() && DumpMatchValue()) {
    Write(m_name);
    if (dump_format & 1) DumpWriteType();
    if (dump_format & 2) DumpWriteFlags();
    // The line is still finished and counted when its value stays hidden; only the result records
    // it.
    if ((dump_format & 4) && !DumpWriteValue()) shown = false;
    Write("\n");
    ++dump_numofwritten;
  }
  // Children are visited even when this node was filtered out, and one false result does not stop
  // the walk.
  for (CStsTreeNode* child = EnumerateChildNodes(nullptr, true); child != nullptr;
       child = EnumerateChildNodes(child, true)) {
    if (!child->DumpSubtree()) shown = false;
  }
  return shown;
}
