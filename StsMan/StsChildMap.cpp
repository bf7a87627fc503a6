// The children of a settings tree node: a sorted array for ordinary nodes, a
// balanced tree for wide ones.
#include "StsMan/StsChildMap.h"

#include <algorithm>
#include <cstddef>

// Keeps a node's children in key order in one of two containers and finds them by key. Whether the
// tree is empty decides which container is searched or changed, so entries sit in one of them at a
// time. HeadOf packs a key's first bytes into a number, and LowerBound searches the array by that
// number before it looks at the text. The insertion that would make a 257th child moves the array
// into the tree; the array comes back into use only once erasures have emptied the tree.
uint64_t CStsChildMap::HeadOf(std::string_view key) {
  uint64_t head = 0;
  const size_t n = std::min<size_t>(key.size(), 8);
  for (size_t i = 0; i < 8; ++i) head = (head << 8) | (i < n ? static_cast<uint8_t>(key[i]) : 0);
  return head;
}

// Equal heads leave the order to the full text: "settings1" and "settings2" share their first
// eight bytes.
size_t CStsChildMap::LowerBound(std::string_view key, uint64_t head) const {
  size_t low = 0;
  size_t high = m_flat.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    const Entry& e = m_flat[mid];
    // Keys hold no NUL byte, so zero padding orders a shorter key first.
    const bool below = e.head != head ? e.head < head : std::string_view(e.key) < key;
    if (below) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

CStsTreeNode* CStsChildMap::Find(std::string_view key) const {
  if (!m_tree.empty()) {
    auto it = m_tree.find(key);
    return it != m_tree.end() ? it->second : nullptr;
  }
  const uint64_t head = HeadOf(key);
  const size_t i = LowerBound(key, head);
  if (i < m_flat.size() && m_flat[i].head == head && m_flat[i].key == key) return m_flat[i].node;
  return nullptr;
}

bool CStsChildMap::Insert(std::string_view key, CStsTreeNode* node) {
  if (!m_tree.empty()) return m_tree.emplace(std::string(key), node).second;
  const uint64_t head = HeadOf(key);
  const size_t i = LowerBound(key, head);
  if (i < m_flat.size() && m_flat[i].head == head && m_flat[i].key == key) return false;
  if (m_flat.size() < kFlatLimit) {
    m_flat.insert(m_flat.begin() + static_cast<std::ptrdiff_t>(i), Entry{head, std::string(key), node});
    return true;
  }
  // The array is already sorted, so the hint at the end spares each entry a search.
  for (Entry& e : m_flat) m_tree.emplace_hint(m_tree.end(), std::move(e.key), e.node);
  m_flat.clear();
  m_flat.shrink_to_fit();
  return m_tree.emplace(std::string(key), node).second;
}

void CStsChildMap::Erase(std::string_view key) {
  if (!m_tree.empty()) {
    auto it = m_tree.find(key);
    if (it != m_tree.end()) m_tree.erase(it);
    return;
  }
  const uint64_t head = HeadOf(key);
  const size_t i = LowerBound(key, head);
  if (i < m_flat.size() && m_flat[i].head == head && m_flat[i].key == key) {
    m_flat.erase(m_flat.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

CStsTreeNode* CStsChildMap::First() const {
  if (!m_tree.empty()) return m_tree.begin()->second;
  return m_flat.empty() ? nullptr : m_flat.front().node;
}

// The key need not be present: with children "a" and "c", both "a" and "b" lead to "c", so a walk
// can continue after its current child was erased.
CStsTreeNode* CStsChildMap::After(std::string_view after) const {
  if (!m_tree.empty()) {
    auto it = m_tree.upper_bound(after);
    return it != m_tree.end() ? it->second : nullptr;
  }
  const uint64_t head = HeadOf(after);
  size_t i = LowerBound(after, head);
  if (i < m_flat.size() && m_flat[i].head == head && m_flat[i].key == after) ++i;
  return i < m_flat.size() ? m_flat[i].node : nullptr;
}

// Keys are copied, but nodes are only pointed to and must outlive their use through the result.
std::vector<std::pair<std::string, CStsTreeNode*>> CStsChildMap::Snapshot() const {
  std::vector<std::pair<std::string, CStsTreeNode*>> out;
  out.reserve(m_flat.size() + m_tree.size());
  for (const Entry& e : m_flat) out.emplace_back(e.key, e.node);
  for (const auto& entry : m_tree) out.emplace_back(entry.first, entry.second);
  return out;
}
