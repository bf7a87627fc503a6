// Internal: the children of a settings tree node, keyed by their last name
// component in lower case and kept in byte order (a shorter key first when it is
// a prefix of the other).
//
// Most nodes have a few dozen children, so they are held in one sorted array
// whose entries carry the key's first eight bytes as a number: a lookup is a
// binary search over contiguous memory that seldom touches the key text. A node
// that grows past kFlatLimit children moves them into a balanced tree, so that
// insertion stays logarithmic however wide the node becomes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CStsTreeNode;

class CStsChildMap {
 public:
  static constexpr size_t kFlatLimit = 256;

  CStsTreeNode* Find(std::string_view key) const;
  // False (and nothing changes) when the key is there already.
  bool Insert(std::string_view key, CStsTreeNode* node);
  void Erase(std::string_view key);
  bool Empty() const { return m_flat.empty() && m_tree.empty(); }

  // The first child (after null) or the first child whose key follows `after`.
  CStsTreeNode* First() const;
  CStsTreeNode* After(std::string_view after) const;

  // Calls fn(node) for every child in key order; fn must not change this map.
  template <typename Fn>
  void ForEach(Fn fn) const {
    for (const Entry& e : m_flat) fn(e.node);
    for (const auto& entry : m_tree) fn(entry.second);
  }
  // The children in key order, for walks that may change the map.
  std::vector<std::pair<std::string, CStsTreeNode*>> Snapshot() const;

 private:
  struct Entry {
    uint64_t head;  // the key's first eight bytes, big-endian, zero-padded
    std::string key;
    CStsTreeNode* node;
  };
  static uint64_t HeadOf(std::string_view key);
  // Index of the first entry whose key is not below key.
  size_t LowerBound(std::string_view key, uint64_t head) const;

  std::vector<Entry> m_flat;  // used while the node has at most kFlatLimit children
  std::map<std::string, CStsTreeNode*, std::less<>> m_tree;
};
