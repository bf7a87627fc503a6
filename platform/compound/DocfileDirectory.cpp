// The directory: entries and their slots, the children of each storage, open
// elements, and the red-black sibling trees written for each storage.
#include <algorithm>
#include <cstring>

#include "VekStorage.h"
#include "platform/compound/Docfile.h"
#include "platform/compound/StgError.h"

namespace vek::platform::cfb {

// Keeps the directory as an array of entries indexed by id, where a storage also holds a map from
// upper-cased name to child id. Adding, moving and destroying elements edit that map and the
// parent links, and mark the storage in m_dirtyTrees. The sibling links stored on disk are derived
// later, when a flush calls RebuildTree and then SerializeEntry. Ids of destroyed entries return
// to m_freeEntries for reuse, so an id is no lasting identity for an element.
uint32_t CDocfile::Find(uint32_t storage, const char16_t* name, size_t len) const {
  const CChildren& children = *m_entries[storage].children;
  auto it = children.find(name_key(name, len));
  return it == children.end() ? kNoStream : it->second;
}

// Grows the directory by a whole sector when no slot is free. New ids are pushed highest first so
// that the lowest is handed out first: with 512-byte sectors and 128-byte entries, a directory of
// 4 grows to 8, pushes 7, 6, 5, 4 and returns 4. The resize can move m_entries, so a CEntry
// reference held across this call dangles.
uint32_t CDocfile::NewEntryId() {
  if (m_freeEntries.empty()) {
    if (m_entries.size() + m_sectorSize / kDirEntrySize > kMaxRegSid) fail(STG_E_DOCFILETOOLARGE);
    const uint32_t s = AllocSector(m_dirChain.back() + 1);
    SetFat(m_dirChain.back(), s);
    m_dirChain.push_back(s);
    const uint32_t first = EntryCount();
    m_entries.resize(m_entries.size() + m_sectorSize / kDirEntrySize);
    for (uint32_t id = EntryCount(); id-- > first;) m_freeEntries.push_back(id);
  }
  const uint32_t id = m_freeEntries.back();
  m_freeEntries.pop_back();
  return id;
}

void CDocfile::LinkChild(uint32_t parent, uint32_t id) {
  m_entries[id].parent = parent;
  m_entries[parent].children->emplace(name_key(m_entries[id].name), id);
  m_dirtyTrees.insert(parent);
}

void CDocfile::UnlinkChild(uint32_t id) {
  const uint32_t parent = m_entries[id].parent;
  CChildren& children = *m_entries[parent].children;
  // The key comes from the entry's current name, so unlinking must precede a rename. Matching on
  // id leaves another child under the same key alone.
  auto range = children.equal_range(name_key(m_entries[id].name));
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == id) {
      children.erase(it);
      break;
    }
  }
  m_entries[id].parent = kNoStream;
  m_dirtyTrees.insert(parent);
}

uint32_t CDocfile::AddEntry(uint32_t storage, const char16_t* name, size_t len, uint8_t type) {
  const uint32_t id = NewEntryId();
  CEntry& e = m_entries[id];
  e = CEntry();
  e.name.assign(name, len);
  e.type = type;
  if (type == kTypeStorage) e.children = std::make_unique<CChildren>();
  LinkChild(storage, id);
  return id;
}

// Unlinks only the top element, since the maps of its descendants' parents vanish with the
// subtree.
void CDocfile::Destroy(uint32_t id) {
  UnlinkChild(id);
  std::vector<uint32_t> work{id};
  while (!work.empty()) {
    const uint32_t cur = work.back();
    work.pop_back();
    CEntry& e = m_entries[cur];
    if (e.children) {
      for (const auto& child : *e.children) work.push_back(child.second);
    }
    if (e.type == kTypeStream) FreeChain(e.chain, IsMini(e, e.size));
    auto open = m_open.find(cur);
    if (open != m_open.end()) {
      // Handles still held keep their COpenElement and learn from this flag that the element is
      // gone.
      open->second->reverted = true;
      m_open.erase(open);
    }
    // The cleared slot has no children map, and RebuildTree would dereference it at the next
    // flush.
    m_dirtyTrees.erase(cur);
    m_entries[cur] = CEntry();
    m_freeEntries.push_back(cur);
  }
}

void CDocfile::Relink(uint32_t id, uint32_t newParent, const char16_t* name, size_t len) {
  UnlinkChild(id);
  m_entries[id].name.assign(name, len);
  LinkChild(newParent, id);
}

bool CDocfile::IsWithin(uint32_t id, uint32_t ancestor) const {
  // Parents lead to the root in at most EntryCount() steps: the tree was checked.
  for (uint32_t cur = id; cur != kNoStream; cur = m_entries[cur].parent) {
    if (cur == ancestor) return true;
  }
  return false;
}

std::shared_ptr<COpenElement> CDocfile::Acquire(uint32_t id) {
  if (IsOpen(id)) fail(STG_E_ACCESSDENIED);
  auto element = std::make_shared<COpenElement>();
  element->id = id;
  element->handles = 1;
  // The map holds a plain pointer and the returned shared_ptr owns the element, so the last handle
  // must go through DropHandle before the object dies.
  m_open.emplace(id, element.get());
  return element;
}

void CDocfile::DropHandle(COpenElement& element) {
  if (--element.handles != 0 || element.reverted) return;
  auto it = m_open.find(element.id);
  if (it != m_open.end() && it->second == &element) m_open.erase(it);
}

// Builds a balanced tree over ids[lo, hi) and returns its top. With the middle
// as top at every level all leaves lie on the last two levels, so colouring the
// deepest level red (and everything else black) gives every path the same number
// of black nodes and no red node a red child.
static uint32_t build_tree(std::vector<CEntry>& entries, const std::vector<uint32_t>& ids, size_t lo, size_t hi,
                           uint32_t depth, uint32_t redDepth) {
  if (lo >= hi) return kNoStream;
  const size_t mid = lo + (hi - lo) / 2;
  CEntry& e = entries[ids[mid]];
  e.left = build_tree(entries, ids, lo, mid, depth + 1, redDepth);
  e.right = build_tree(entries, ids, mid + 1, hi, depth + 1, redDepth);
  e.color = depth == redDepth ? kRed : kBlack;
  return ids[mid];
}

void CDocfile::RebuildTree(uint32_t storage) {
  std::vector<uint32_t> ids;
  ids.reserve(m_entries[storage].children->size());
  for (const auto& child : *m_entries[storage].children) ids.push_back(child.second);
  uint32_t depth = 0;  // depth of the deepest level
  while ((static_cast<uint64_t>(2) << depth) <= ids.size()) ++depth;
  // Depth 2 serves 4 to 7 ids: 5 ids put two on the bottom level, which turn red, while 7 fill it
  // and the whole tree stays black.
  const bool full = ids.size() + 1 == (static_cast<uint64_t>(2) << depth);
  const uint32_t redDepth = (depth == 0 || full) ? UINT32_MAX : depth;
  m_entries[storage].child = build_tree(m_entries, ids, 0, ids.size(), 0, redDepth);
}

void CDocfile::SerializeEntry(const CEntry& e, uint8_t* p) const {
  std::memset(p, 0, kDirEntrySize);
  put32(p + kEntLeft, kNoStream);
  put32(p + kEntRight, kNoStream);
  put32(p + kEntChild, kNoStream);
  if (e.type == kTypeFree) return;
  for (size_t i = 0; i < e.name.size(); ++i) put16(p + kEntName + 2 * i, e.name[i]);
  // The length is in bytes and counts the terminating zero: 4 units give 10.
  put16(p + kEntNameLength, static_cast<uint16_t>((e.name.size() + 1) * 2));
  p[kEntType] = e.type;
  p[kEntColor] = e.color;
  if (e.parent != kNoStream) {
    put32(p + kEntLeft, e.left);
    put32(p + kEntRight, e.right);
  }
  if (e.children) put32(p + kEntChild, e.child);
  std::memcpy(p + kEntClsid, &e.clsid, sizeof(CLSID));
  put32(p + kEntStateBits, e.stateBits);
  put64(p + kEntCreated, e.created);
  put64(p + kEntModified, e.modified);
  // A storage has no data of its own, so start and size stay zero. The root goes on, since its
  // chain holds the mini stream.
  if (e.type == kTypeStorage) return;
  put32(p + kEntStart, e.chain.empty() ? kEndOfChain : e.chain[0]);
  put64(p + kEntSize, e.size);
}

}  // namespace vek::platform::cfb
