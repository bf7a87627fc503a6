// The settings tree nodes: names, the live-node register, searches, insertion with
// placeholder adoption and clone propagation, and enumeration.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "StsMan/StsDataAccess.h"
#include "StsMan/StsTreeInternal.h"

using vek::sts::CSection;
using vek::sts::kCsTree;
using vek::sts::kCsValues;

namespace {

constexpr char kMagic[4] = {'E', 'D', 'O', 'N'};

uint32_t MagicValue() {
  uint32_t v;
  std::memcpy(&v, kMagic, sizeof v);
  return v;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char* CopyName(const char* s, size_t n) {
  char* copy = new char[n + 1];
  std::memcpy(copy, s, n);
  copy[n] = 0;
  return copy;
}

// A dotted name checked for use as a path: one trailing dot is dropped, empty
// components are refused.
struct NameShape {
  bool ok;
  size_t length;   // without the trailing dot
  int components;  // 0 for the empty name
};

NameShape ShapeOf(const char* name) {
  NameShape shape{true, std::strlen(name), 0};
  if (shape.length > 0 && name[shape.length - 1] == '.') --shape.length;
  if (shape.length == 0) return shape;
  if (shape.length > kStsMaxNameLength) return NameShape{false, 0, 0};
  size_t componentStart = 0;
  for (size_t i = 0; i <= shape.length; ++i) {
    if (i == shape.length || name[i] == '.') {
      if (i == componentStart) return NameShape{false, 0, 0};
      ++shape.components;
      componentStart = i + 1;
    }
  }
  if (shape.components > kStsMaxDepth) return NameShape{false, 0, 0};
  return shape;
}

// Lower-cases one component into a key; short keys use the caller's stack buffer.
class CKey {
 public:
  CKey(const char* s, size_t n) {
    char* out = m_inline;
    if (n > sizeof m_inline) {
      m_heap.resize(n);
      out = m_heap.data();
    }
    for (size_t i = 0; i < n; ++i) out[i] = LowerAscii(s[i]);
    m_view = std::string_view(out, n);
  }
  std::string_view view() const { return m_view; }

 private:
  char m_inline[256];
  std::string m_heap;
  std::string_view m_view;
};

// Nodes whose lower-cased full name names the current spelling of a setting that
// older files and clients still write as "ProccesingMode": the old spelling
// becomes a hidden link to it.
constexpr const char* kRenamedProcessingModes[] = {
    "converters.text.pdf.processingmode",
    "converters.text.pdfedited.processingmode",
    "converters.text.pdfimageontext.processingmode",
    "converters.text.pdfimagesubst.processingmode",
};
constexpr uint32_t kOldSpellingLinkFlags =
    STSF_HIDDEN | STSF_INFO | STSF_DONTSAVE | STSF_GLOBAL | STSF_DONTSETTODEFAULT | STSF_SLINK;

bool IsRenamedProcessingMode(const char* lowerName) {
  for (const char* name : kRenamedProcessingModes) {
    if (std::strcmp(lowerName, name) == 0) return true;
  }
  return false;
}

// The other nodes of n's clone ring.
std::vector<CStsTreeNode*> RingOf(CStsTreeNode* n) {
  std::vector<CStsTreeNode*> ring;
  for (CStsTreeNode* r = n->GetCloneBrother(); r != nullptr && r != n; r = r->GetCloneBrother()) ring.push_back(r);
  return ring;
}

// SearchOrCreateChildNode with a flag telling whether a node now exists at name.
CStsTreeNode* SearchOrCreate(CStsTreeNode* at, const char* name, bool* found, bool* exists) {
  CStsTreeNode* node = at->SearchChildNode(name, found);
  if (*found) {
    *exists = true;
    return node;
  }
  CBaseSettingData* placeholder;
  if (CStsTreeOps::IsLink(at->GetSetting())) {
    placeholder = new CRefSettingData(STSF_DONTSAVE);
  } else {
    placeholder = new CBaseSettingData();
  }
  CStsTreeNode* created = at->AddChildNode(name, placeholder);
  if (created == nullptr || created->GetSetting() != placeholder) delete placeholder;
  *exists = created != nullptr;
  return created != nullptr ? created : node;
}

}  // namespace

std::string_view CStsTreeOps::KeyOf(const CStsTreeNode& n) {
  const char* lower = n.m_lowerName;
  const char* dot = std::strrchr(lower, '.');
  return dot != nullptr ? std::string_view(dot + 1) : std::string_view(lower);
}

CStsTreeNode::CStsTreeNode(const char* name)
    : m_magic(MagicValue()),
      m_lowerName(nullptr),
      m_name(nullptr),
      m_reserved(0),
      m_parent(nullptr),
      m_cloneOrigin(nullptr),
      m_cloneBrother(this),
      m_setting(nullptr),
      m_children(nullptr) {
  if (name == nullptr) name = "";
  const size_t n = std::strlen(name);
  try {
    m_name = CopyName(name, n);
    m_lowerName = CopyName(name, n);
    for (size_t i = 0; i < n; ++i) m_lowerName[i] = LowerAscii(m_lowerName[i]);
    m_children = new CStsChildMap();
    // Registered last: a node that failed to build is never taken for a live one.
    CStsTreeOps::Register(this);
  } catch (...) {
    delete m_children;
    delete[] m_lowerName;
    delete[] m_name;
    throw;
  }
}

CStsTreeNode::~CStsTreeNode() {
  CStsTreeOps::Unregister(this);
  UnlinkFromRing();
  if (m_children != nullptr) {
    m_children->ForEach([](CStsTreeNode* child) { delete child; });
    delete m_children;
  }
  delete m_setting;
  delete[] m_lowerName;
  delete[] m_name;
  m_magic = 0;
}

void CStsTreeNode::UnlinkFromRing() {
  // Clones that named this node as their origin forget it, so that no node keeps
  // the address of a deleted one.
  CStsTreeNode* previous = this;
  for (CStsTreeNode* r = m_cloneBrother; r != nullptr && r != this; r = r->m_cloneBrother) {
    if (r->m_cloneOrigin == this) r->m_cloneOrigin = nullptr;
    previous = r;
  }
  previous->m_cloneBrother = m_cloneBrother;
  m_cloneBrother = this;
  m_cloneOrigin = nullptr;
}

int CStsTreeNode::Depth() const {
  int depth = 0;
  for (const CStsTreeNode* n = m_parent; n != nullptr; n = n->m_parent) ++depth;
  return depth;
}

CStsTreeNode* CStsTreeNode::GetRootOfTree() {
  CStsTreeNode* n = this;
  while (n->m_parent != nullptr) n = n->m_parent;
  return n;
}

bool CStsTreeNode::HasChildren() const { return !m_children->Empty(); }

void CStsTreeNode::SetReservedData(unsigned value) {
  m_reserved = value;
  for (CStsTreeNode* r = m_cloneBrother; r != nullptr && r != this; r = r->m_cloneBrother) r->m_reserved = value;
}

CStsTreeNode* CStsTreeNode::CheckHandle(VEKSTSSTRUCT* handle) {
  CStsTreeNode* node = reinterpret_cast<CStsTreeNode*>(handle);
  if (node == nullptr || !CStsTreeOps::IsLive(node)) return nullptr;
  return node->m_magic == MagicValue() ? node : nullptr;
}

void CStsTreeNode::BindSetting(CBaseSettingData* data) {
  // Under the value section, like every change that a walk holding it may meet.
  CSection values(kCsValues);
  m_setting = data;
  if (data != nullptr) data->SetContainingNode(this);
}

bool CStsTreeNode::SetSetting(CBaseSettingData* data) {
  if (m_setting != nullptr) return false;
  BindSetting(data);
  return true;
}

CStsTreeNode* CStsTreeNode::Search(const char* name, bool* found, size_t* consumed, bool createBelowLinks) {
  bool ignored;
  if (found == nullptr) found = &ignored;
  if (consumed != nullptr) *consumed = 0;
  CStsTreeNode* node = this;
  if (name == nullptr || *name == 0) {
    *found = true;
    return this;
  }
  const char* p = name;
  for (;;) {
    const char* q = p;
    while (*q != 0 && *q != '.') ++q;
    CKey key(p, static_cast<size_t>(q - p));
    CStsTreeNode* child = node->m_children->Find(key.view());
    if (child == nullptr) {
      *found = false;
      if (consumed != nullptr) *consumed = static_cast<size_t>(p - name);
      return node;
    }
    if (*q == 0 || q[1] == 0) {  // the last component, or a trailing dot
      *found = true;
      return child;
    }
    if (createBelowLinks && CStsTreeOps::IsLink(child->m_setting)) {
      // The part below a link is created on demand and counts as found.
      bool below;
      bool exists;
      CStsTreeNode* result = SearchOrCreate(child, q + 1, &below, &exists);
      *found = exists;
      return result;
    }
    node = child;
    p = q + 1;
  }
}

CStsTreeNode* CStsTreeNode::SearchChildNode(const char* name, bool* found) {
  return Search(name, found, nullptr, true);
}

CStsTreeNode* CStsTreeNode::SearchOrCreateChildNode(const char* name, bool* found) {
  bool ignored;
  bool exists;
  return SearchOrCreate(this, name, found != nullptr ? found : &ignored, &exists);
}

CStsTreeNode* CStsDataAccess::FindNode(CStsTreeNode* root, const char* name) {
  if (root == nullptr || name == nullptr) return nullptr;
  bool found = false;
  CStsTreeNode* node = root->Search(name, &found, nullptr, false);
  return found ? node : nullptr;
}

CStsTreeNode* CStsTreeNode::AddChildNodeR(const char* rest, size_t length, CBaseSettingData* data) {
  // Nothing is created for a name beyond the limits.
  int components = 1;
  for (size_t i = 0; i < length; ++i) components += rest[i] == '.';
  if (Depth() + components > kStsMaxDepth || std::strlen(m_name) + 1 + length > kStsMaxNameLength) return nullptr;

  CStsTreeNode* node = this;
  size_t start = 0;
  while (start < length) {
    size_t end = start;
    while (end < length && rest[end] != '.') ++end;
    const size_t parentLength = std::strlen(node->m_name);
    std::string name;
    name.reserve(parentLength + 1 + (end - start));
    name.append(node->m_name, parentLength);
    if (parentLength > 0) name.push_back('.');
    name.append(rest + start, end - start);

    CStsTreeNode* child = new CStsTreeNode(name.c_str());
    child->m_parent = node;
    bool inserted;
    {
      CSection values(kCsValues);
      inserted = node->m_children->Insert(CStsTreeOps::KeyOf(*child), child);
    }
    if (!inserted) {  // the key appeared meanwhile (a link added by the hook below)
      CStsTreeNode* existing = node->m_children->Find(CStsTreeOps::KeyOf(*child));
      delete child;
      node = existing;
      start = end + 1;
      continue;
    }
    if (IsRenamedProcessingMode(child->m_lowerName)) {
      auto* link = new CStringSettingData(kOldSpellingLinkFlags, child->m_lowerName, child->GetRootOfTree());
      CStsTreeNode* linkNode = node->AddChildNode("ProccesingMode", link);
      if (linkNode == nullptr || linkNode->m_setting != link) delete link;
    }
    node = child;
    start = end + 1;
  }
  if (node->m_setting == nullptr) node->BindSetting(data);
  return node;
}

CStsTreeNode* CStsTreeNode::AddChildNode(const char* name, CBaseSettingData* data) {
  try {
    CSection tree(kCsTree);
    if (name == nullptr) return nullptr;
    const NameShape shape = ShapeOf(name);
    if (!shape.ok) return nullptr;
    bool found = false;
    size_t consumed = 0;
    CStsTreeNode* node = Search(name, &found, &consumed, true);
    if (node == nullptr) return nullptr;

    if (found) {
      CBaseSettingData* old = node->m_setting;
      if (old == nullptr) {
        if (data == nullptr) return node;
        node->BindSetting(data);
        for (CStsTreeNode* r : RingOf(node)) {
          if (r->m_cloneOrigin == node) CStsTreeOps::GiveCloneCopy(r, data);
        }
        return node;
      }
      if (data == old) return node;
      if (data == nullptr) return nullptr;
      if (!CStsTreeOps::IsReplaceable(old)) return node;  // data not taken
      // A real setting adopts the placeholder's (or STAYINPENDING setting's) texts.
      node->BindSetting(data);
      if (old->IsSetFlg(STSF_CLONEDBIT)) data->m_flags |= STSF_USER | STSF_CLONEDBIT;
      CStsTreeOps::TakeOver(data, old);
      delete old;
      for (CStsTreeNode* r : RingOf(node)) CStsTreeOps::GiveCloneCopy(r, data);
      return node;
    }

    // The missing part below the deepest existing node.
    const char* rest = name + consumed;
    const size_t restLength = shape.length - consumed;
    if (consumed >= shape.length || restLength == 0) return nullptr;
    CStsTreeNode* created = node->AddChildNodeR(rest, restLength, data);
    if (created == nullptr) return nullptr;

    // Clones of that node get the same path with clone copies of data, and the
    // new chain joins the clone rings of the copies level by level.
    const std::string restName(rest, restLength);
    for (CStsTreeNode* clone : RingOf(node)) {
      if (clone->m_cloneOrigin != node) continue;
      bool cloneFound = false;
      size_t cloneConsumed = 0;
      CStsTreeNode* at = clone->Search(restName.c_str(), &cloneFound, &cloneConsumed, true);
      CStsTreeNode* copyNode = nullptr;
      if (at == nullptr) continue;
      if (!cloneFound) {
        copyNode = CStsTreeOps::InsertCopy(at, restName.c_str() + cloneConsumed, restLength - cloneConsumed,
                                           CStsTreeOps::CopySetting(data, true));
      } else {
        copyNode = at;
        CStsTreeOps::GiveCloneCopy(copyNode, data);
      }
      for (CStsTreeNode *a = created, *b = copyNode; a != nullptr && b != nullptr && a != node && b != clone;
           a = a->m_parent, b = b->m_parent) {
        b->m_cloneOrigin = a;
        b->m_reserved = a->m_reserved;
        CStsTreeOps::JoinRings(a, b);
      }
    }
    return created;
  } catch (...) {
    // A setting that a node took before the failure belongs to the tree: its node
    // is the result, so that the caller does not delete it.
    CStsTreeNode* holder = data != nullptr ? data->GetContainingNode() : nullptr;
    return holder != nullptr && holder->m_setting == data ? holder : nullptr;
  }
}

CBaseSettingData* CStsTreeNode::AddChildNodeSPtr(const char* name, CBaseSettingData* data) {
  CStsTreeNode* node = AddChildNode(name, data);
  return node != nullptr ? node->m_setting : nullptr;
}

CStsTreeNode* CStsTreeNode::EnumerateChildNodes(CStsTreeNode* previous, bool all) const {
  CStsTreeNode* n = previous == nullptr ? m_children->First() : m_children->After(CStsTreeOps::KeyOf(*previous));
  while (n != nullptr && !all && n->m_setting != nullptr && n->m_setting->IsSetFlg(STSF_HIDDEN)) {
    n = m_children->After(CStsTreeOps::KeyOf(*n));
  }
  return n;
}
