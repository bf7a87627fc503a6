// What settings files and registry keys share: the selection of the settings a
// save writes, their value texts, and how one loaded name reaches the tree.
#include "StsMan/StsPersist.h"

#include <cstring>
#include <vector>

#include "RmString.h"

namespace vek::sts {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

CStsTreeNode* FindNode(CStsTreeNode* base, const char* name) {
  bool found = false;
  CStsTreeNode* node = base->SearchChildNode(name, &found);
  return found ? node : nullptr;
}

// Adds data under name; data is deleted when the tree did not take it.
void AddOrDrop(CStsTreeNode* base, const char* name, CBaseSettingData* data) {
  CStsTreeNode* node = base->AddChildNode(name, data);
  if (data != nullptr && (node == nullptr || node->GetSetting() != data)) delete data;
}

// The end of the component of name that starts at from.
size_t ComponentEnd(const std::string& name, size_t from) {
  const size_t dot = name.find('.', from);
  return dot == std::string::npos ? name.size() : dot;
}

// The nodes of top's subtree, counted up to just past limit.
size_t SubtreeSize(const CStsTreeNode* top, size_t limit) {
  size_t count = 0;
  std::vector<const CStsTreeNode*> pending{top};
  while (!pending.empty() && count <= limit) {
    const CStsTreeNode* node = pending.back();
    pending.pop_back();
    ++count;
    for (CStsTreeNode* c = node->EnumerateChildNodes(nullptr, true); c != nullptr;
         c = node->EnumerateChildNodes(c, true)) {
      pending.push_back(c);
    }
  }
  return count;
}

// The nodes a clone of top adds: its subtree once beside top and once in each
// clone of top's parent, which receives every node added to the parent.
size_t CloneSize(const CStsTreeNode* top, size_t limit) {
  const size_t subtree = SubtreeSize(top, limit);
  size_t copies = 1;
  const CStsTreeNode* parent = top->GetParentNode();
  if (parent != nullptr) {
    for (const CStsTreeNode* b = parent->GetCloneBrother(); b != nullptr && b != parent;
         b = b->GetCloneBrother()) {
      if (subtree * ++copies > limit) break;
    }
  }
  return subtree * copies;
}

// Makes the clone that name belongs to when its top node is missing: name and
// origin share a parent path; below it the origin's top node is cloned under the
// name's differing component, if the budget allows.
void MakeClone(CStsTreeNode* base, const std::string& name, const std::string& origin, CloneBudget& budget) {
  size_t same = 0;
  while (same < name.size() && same < origin.size() && Lower(name[same]) == Lower(origin[same])) ++same;
  size_t common = 0;  // length of the shared parent path, its final '.' included
  for (size_t i = 0; i < same; ++i) {
    if (name[i] == '.') common = i + 1;
  }
  const std::string nameTop = name.substr(0, ComponentEnd(name, common));
  const std::string originTop = origin.substr(0, ComponentEnd(origin, common));
  if (nameTop.size() == common || originTop.size() == common || stricmp_r(nameTop.c_str(), originTop.c_str()) == 0) {
    return;
  }
  if (FindNode(base, nameTop.c_str()) != nullptr) return;
  CStsTreeNode* top = FindNode(base, originTop.c_str());
  if (top == nullptr) return;
  const size_t size = CloneSize(top, budget.left);
  if (size > budget.left) {
    budget.exceeded = true;
    return;
  }
  budget.left -= size;
  top->Cloning(nameTop.c_str() + common);
}

}  // namespace

tagSTSIRC ReadValueText(CBaseSettingData* setting, std::string& text) {
  if (text.size() < 512) text.resize(512);
  for (;;) {
    unsigned size = static_cast<unsigned>(text.size());
    const tagSTSIRC rc = setting->GetValueAsString(text.data(), &size);
    if (rc != STSIRC_SHORTBUFFER || size <= text.size()) return rc;
    text.resize(size);
  }
}

bool IsSaved(const CStsTreeNode& node, bool full, bool hiddenWhenDefault) {
  CBaseSettingData* s = node.GetSetting();
  if (s == nullptr || s->IsSetFlg(STSF_DONTSAVE)) return false;
  const bool isDefault = s->IsDefault();
  if (!isDefault) return true;
  return full && !(hiddenWhenDefault && s->IsSetFlg(STSF_HIDDEN));
}

bool IsValuelessCloneTop(const CStsTreeNode& node) {
  const CStsTreeNode* brother = node.GetCloneBrother();
  return node.GetCloneOrigin() != nullptr && brother != nullptr && brother != &node &&
         brother->GetParentNode() == node.GetParentNode();
}

bool IsEncryptedSetting(CStsTreeNode* base, const char* name) {
  const CStsTreeNode* node = FindNode(base, name);
  const CBaseSettingData* setting = node != nullptr ? node->GetSetting() : nullptr;
  return setting != nullptr && setting->IsSetFlg(STSF_ENCRYPT);
}

tagSTSIRC ApplyLoaded(CStsTreeNode* base, const char* name, const char* origin, bool valueless,
                      const char* value, CloneBudget& budget) {
  if (*origin != 0) {
    if (budget.exceeded) return STSIRC_OK;
    if (FindNode(base, origin) == nullptr) AddOrDrop(base, origin, valueless ? nullptr : new CBaseSettingData());
    MakeClone(base, name, origin, budget);
    if (budget.exceeded) return STSIRC_OK;
  }
  CStsTreeNode* node = FindNode(base, name);
  if (node != nullptr && node->GetSetting() != nullptr) {
    return valueless ? STSIRC_OK : node->GetSetting()->SetValueAsString(value);
  }
  if (valueless) {
    AddOrDrop(base, name, nullptr);
    return STSIRC_OK;
  }
  auto* placeholder = new CBaseSettingData();
  placeholder->SetValueAsString(value);
  AddOrDrop(base, name, placeholder);
  return STSIRC_OK;
}

}  // namespace vek::sts
