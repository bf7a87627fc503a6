// Saving a subtree to a registry key and loading one from it: one string value
// per setting, named by the setting's full name (and clone origin), and the key's
// default value "FULL" or "PART".
#include <cstring>
#include <string>
#include <vector>

#include "StsMan/StsPersist.h"
#include "platform/Registry.h"

namespace reg = vek::platform;

// The state of one registry save.
struct CStsRegWalk {
  HKEY key;
  bool full;
  std::string value;
  std::string name;
  bool cryptMissing = false;
  bool setFailed = false;

  // Sets one value; false when the registry refused it.
  bool Set(const CStsTreeNode& node, const char* tail, const std::string& data) {
    name.assign(node.GetSymbolicName());
    if (const CStsTreeNode* origin = node.GetCloneOrigin()) name.append(" : ").append(origin->GetSymbolicName());
    name.append(tail);
    if (data.size() + 1 > UINT32_MAX ||
        reg::reg_set_value(key, name.c_str(), reg::kRegSz, data.c_str(), static_cast<uint32_t>(data.size() + 1)) !=
            reg::kRegOk) {
      setFailed = true;
      return false;
    }
    return true;
  }
};

bool CStsTreeNode::SaveSubtreeToRegR(CStsRegWalk& walk) const {
  if (vek::sts::IsSaved(*this, walk.full, false)) {
    const tagSTSIRC rc = vek::sts::ReadValueText(m_setting, walk.value);
    if (rc == STSIRC_OK) {
      // A value the registry refused: its children are left out as well.
      if (!walk.Set(*this, "", walk.value.c_str())) return false;
    } else if (rc == STSIRC_NOCRYPT) {
      walk.cryptMissing = true;
    }
  } else if (vek::sts::IsValuelessCloneTop(*this)) {
    if (!walk.Set(*this, " *", std::string())) return false;
  }
  for (CStsTreeNode* child = EnumerateChildNodes(nullptr, true); child != nullptr;
       child = EnumerateChildNodes(child, true)) {
    child->SaveSubtreeToRegR(walk);
  }
  return true;
}

int CStsTreeNode::SaveSubtreeToReg(HKEY parent, const char* subkey, bool full, bool append) const {
  try {
    if (!append) reg::reg_delete_key(parent, subkey);
    HKEY key = nullptr;
    if (reg::reg_create_key(parent, subkey, &key) != reg::kRegOk) return 0;
    const char* kind = full ? "FULL" : "PART";
    if (reg::reg_set_value(key, nullptr, reg::kRegSz, kind, 5) != reg::kRegOk) {
      reg::reg_close_key(key);
      return 0;
    }
    CStsRegWalk walk{key, full, std::string(), std::string()};
    SaveSubtreeToRegR(walk);
    const bool closed = reg::reg_close_key(key) == reg::kRegOk;
    if (walk.setFailed || !closed) return 0;
    return walk.cryptMissing ? -1 : 1;
  } catch (...) {
    return 0;
  }
}

int CStsTreeNode::LoadSubtreeFromReg(HKEY parent, const char* subkey) {
  HKEY key = nullptr;
  if (reg::reg_open_key(parent, subkey, &key) != reg::kRegOk) return 1;
  int status = 0;
  long rc = reg::kRegOk;
  try {
    std::vector<char> name(17000);
    std::vector<char> data(256);
    vek::sts::CloneBudget budget;  // clone values past it are not applied
    for (uint32_t index = 0;; ++index) {
      uint32_t nameLength = static_cast<uint32_t>(name.size());
      uint32_t dataSize = static_cast<uint32_t>(data.size() - 1);
      uint32_t type = 0;
      rc = reg::reg_enum_value(key, index, name.data(), &nameLength, &type, data.data(), &dataSize);
      if (rc == reg::kRegMoreData && dataSize + 1 > data.size()) {
        // The larger buffer is kept for the values after this one.
        data.resize(static_cast<size_t>(dataSize) + 1);
        nameLength = static_cast<uint32_t>(name.size());
        dataSize = static_cast<uint32_t>(data.size() - 1);
        rc = reg::reg_enum_value(key, index, name.data(), &nameLength, &type, data.data(), &dataSize);
      }
      if (rc != reg::kRegOk) break;
      data[dataSize] = 0;  // the text ends at its NUL, or at the end of the data
      const std::string full(name.data(), nameLength);
      if (full.empty()) {
        if (status == 0 && std::strncmp(data.data(), "FULL", 4) == 0) status = -1;
        continue;
      }
      // "name : origin" names a clone node, "name : origin *" one without value.
      std::string settingName = full;
      std::string origin;
      bool valueless = false;
      const size_t colon = full.find(':');
      if (colon != std::string::npos) {
        settingName = full.substr(0, colon > 0 ? colon - 1 : 0);
        origin = colon + 2 <= full.size() ? full.substr(colon + 2) : std::string();
        const size_t star = origin.find('*');
        if (star != std::string::npos) {
          valueless = true;
          origin.resize(star > 0 ? star - 1 : 0);
        }
      }
      if (settingName.empty()) continue;
      if (vek::sts::ApplyLoaded(this, settingName.c_str(), origin.c_str(), valueless, data.data(), budget) !=
              STSIRC_OK ||
          budget.exceeded) {
        status = -2;
      }
    }
  } catch (...) {
    rc = reg::kRegWriteFault;
  }
  if (rc != reg::kRegNoMoreItems) status = 1;
  if (reg::reg_close_key(key) != reg::kRegOk) status = 1;
  return status;
}
