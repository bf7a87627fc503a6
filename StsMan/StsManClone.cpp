// Clones in the settings tree: a subtree duplicated under a sibling name, each
// copy node remembering its origin, origins and copies joined in clone rings, and
// the clone copies of settings that rings hand on.
#include <string>
#include <utility>
#include <vector>

#include "StsMan/StsDataAccess.h"
#include "StsMan/StsTreeInternal.h"
#include "VekErrCodes.h"

using vek::sts::CSection;
using vek::sts::kCsTree;

namespace {

void RecordNotAllowed(int line) { vek::sts::RecordError(STSMN_OPNOTALLOWED_ERR, "StsManTree", line); }

// A node without a setting counts as neither, so a bare path node can still be cloned.
bool IsLinkOrReference(const CBaseSettingData* s) {
  return s != nullptr && (s->IsSetFlg(STSF_SLINK) || s->GetType() == STS_REFERENCE);
}

// The first component of name, lower-cased.
std::string FirstKey(const char* name) {
  std::string key;
  for (const char* p = name; *p != 0 && *p != '.'; ++p) key.push_back((*p >= 'A' && *p <= 'Z') ? *p - 'A' + 'a' : *p);
  return key;
}

}  // namespace

// The caller owns the result until a node binds it. Null comes back for a null source and for a
// reference, and a node built from that null simply has no setting.
CBaseSettingData* CStsTreeOps::CopySetting(const CBaseSettingData* src, bool clone) {
  if (src == nullptr) return nullptr;
  switch (src->GetType()) {
    case STS_UNDEFINED:
      return new CBaseSettingData(src, clone);
    case STS_ENUM:
    case STS_INT:
    case STS_BOOL:
      return new CIntSettingData(static_cast<const CIntSettingData*>(src), clone);
    case STS_DOUBLE:
      return new CDoubleSettingData(static_cast<const CDoubleSettingData*>(src), clone);
    case STS_STRING:
      return new CStringSettingData(static_cast<const CStringSettingData*>(src), clone);
    case STS_USTRING:
      return new CUStringSettingData(static_cast<const CUStringSettingData*>(src), clone);
    case STS_ARRAY_INT:
    case STS_ARRAY_ENUM:
    case STS_ARRAY_BOOL:
    case STS_SET:
      return new CIntArraySettingData(static_cast<const CIntArraySettingData*>(src), clone);
    case STS_ARRAY_DOUBLE:
      return new CDoubleArraySettingData(static_cast<const CDoubleArraySettingData*>(src), clone);
    case STS_REFERENCE:
      return nullptr;
  }
  return nullptr;
}

// Values move from old into fresh. The caller still owns old and must delete it only afterwards.
void CStsTreeOps::TakeOver(CBaseSettingData* fresh, CBaseSettingData* old) {
  if (fresh == nullptr || old == nullptr) return;
  if (fresh->IsSetFlg(STSF_STAYINPENDING)) {
    fresh->CopyPendingValues(old);
  } else {
    fresh->SetValuesFromPendingSetting(old);
  }
}

void CStsTreeOps::GiveCloneCopy(CStsTreeNode* node, const CBaseSettingData* data) {
  // A real setting stays: other holders (wrappers, references) may point at it.
  CBaseSettingData* old = node->m_setting;
  if (!IsReplaceable(old)) return;
  // The copy is made before the node is touched, so a null result leaves the old setting in place.
  // BindSetting only overwrites the pointer, which is why old is kept for TakeOver and deleted
  // last.
  CBaseSettingData* copy = CopySetting(data, true);
  if (copy == nullptr) return;
  node->BindSetting(copy);
  if (old != nullptr) {
    TakeOver(copy, old);
    delete old;
  }
}

CStsTreeNode* CStsTreeOps::InsertCopy(CStsTreeNode* at, const char* rest, size_t length, CBaseSettingData* copy) {
  CStsTreeNode* node = nullptr;
  try {
    node = at->AddChildNodeR(rest, length, copy);
  } catch (...) {
    // A copy that already has a containing node belongs to the tree even though the call failed,
    // so only an unbound one is freed.
    if (copy == nullptr || copy->GetContainingNode() == nullptr) delete copy;
    throw;
  }
  // AddChildNodeR returns null beyond the depth or length limits, and leaves an existing setting
  // on the end node alone. In both cases the copy was not taken.
  if (node == nullptr || node->m_setting != copy) delete copy;
  return node;
}

void CStsTreeOps::JoinRings(CStsTreeNode* a, CStsTreeNode* b) {
  if (a == b) return;
  // Exchanging the links of two nodes of one ring would split it.
  for (CStsTreeNode* r = a->m_cloneBrother; r != a; r = r->m_cloneBrother) {
    if (r == b) return;
  }
  // One swap merges two separate rings: with a->x->a and b->b it gives a->b->x->a. On a single
  // ring a->b->a the same swap would leave a and b each alone.
  std::swap(a->m_cloneBrother, b->m_cloneBrother);
}

void CStsTreeOps::CloneChildren(CStsTreeNode* origin, CStsTreeNode* copy) {
  // Nothing below a link or reference is copied.
  if (IsLinkOrReference(origin->m_setting)) return;
  for (auto& [key, originChild] : origin->m_children->Snapshot()) {
    CStsTreeNode* child = InsertCopy(copy, key.data(), key.size(), CopySetting(originChild->m_setting, true));
    // A longer clone name can push a deep child past the name limit; that branch is left out and
    // its siblings go on.
    if (child == nullptr) continue;
    child->m_cloneOrigin = originChild;
    child->m_reserved = originChild->m_reserved;
    JoinRings(originChild, child);
    CloneChildren(originChild, child);
  }
}

CStsTreeNode* CStsTreeNode::Cloning(const char* name) {
  try {
    if (IsLinkOrReference(m_setting)) {
      RecordNotAllowed(648);
      return nullptr;
    }
    // A clone beside its origin clones the origin.
    if (m_cloneOrigin != nullptr && m_cloneOrigin != this && m_cloneOrigin->m_parent == m_parent) {
      // If B is a clone of its sibling A, B->Cloning("C") makes C with origin A. AddChildNode
      // hands later additions only to ring members whose origin is the node being extended, so C
      // must name A directly.
      return m_cloneOrigin->Cloning(name);
    }
    CSection tree(kCsTree);
    // The clone is added under the parent, so the root cannot be cloned.
    if (m_parent == nullptr || name == nullptr || *name == 0) return nullptr;
    bool found = false;
    m_parent->SearchChildNode(name, &found);
    // A clone inside this node's own subtree would copy itself without end.
    if (found || FirstKey(name) == CStsTreeOps::KeyOf(*this)) {
      RecordNotAllowed(664);
      return nullptr;
    }
    CBaseSettingData* copy = CStsTreeOps::CopySetting(m_setting, true);
    CStsTreeNode* node = m_parent->AddChildNode(name, copy);
    if (node == nullptr || node->m_setting != copy) delete copy;
    if (node == nullptr) return nullptr;
    node->m_cloneOrigin = this;
    node->m_reserved = m_reserved;
    // When the parent has clones itself, AddChildNode has already placed copies of node under them
    // and in its ring; this join brings those in as well.
    CStsTreeOps::JoinRings(this, node);
    CStsTreeOps::CloneChildren(this, node);
    return node;
  } catch (...) {
    return nullptr;
  }
}
