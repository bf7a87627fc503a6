// The keyed child map of file handles and path parts.
#include "FileManager/CFMNode.h"

// Keeps at most one child per key in a map: adding replaces and deletes an earlier child, a failed
// find gives null, and Forget searches by pointer, erasing one entry without deleting the child.
void CFMNode::AddChild(const CKey& key, CFMNode* child) {
  auto it = m_children.find(key);
  if (it != m_children.end()) {
    CFMNode* old = it->second;
    m_children.erase(it);
    // Adding the same child again must not destroy it.
    if (old != child) delete old;
  }
  m_children.emplace(key, child);
  if (child != nullptr) child->m_parent = this;
}

CFMNode* CFMNode::FindChild(const CKey& key) const {
  auto it = m_children.find(key);
  return it != m_children.end() ? it->second : nullptr;
}

void CFMNode::Forget(CFMNode* child) {
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    if (it->second == child) {
      m_children.erase(it);
      return;
    }
  }
}
