// Internal: the small tree shared by file handles and path parts. A node keeps its
// children by key and knows its parent; who owns whom is up to the derived class.
#pragma once

#include <map>
#include <string>

// A child key: UTF-16 text compared unit by unit.
class CKey {
 public:
  explicit CKey(const char16_t* text) : m_text(text != nullptr ? text : u"") {}
  explicit CKey(std::u16string text) : m_text(std::move(text)) {}
  CKey(const CKey& other) = default;
  virtual ~CKey() = default;

  const std::u16string& Text() const noexcept { return m_text; }
  bool operator<(const CKey& other) const noexcept { return m_text < other.m_text; }

 private:
  std::u16string m_text;
};

class CFMNode {
 public:
  CFMNode() = default;
  CFMNode(const CFMNode&) = delete;
  CFMNode& operator=(const CFMNode&) = delete;
  virtual ~CFMNode() = default;

  // Puts child under key and makes this node its parent; a child already under
  // that key is removed and deleted first.
  virtual void AddChild(const CKey& key, CFMNode* child);
  // Prints what the node is (debug output); the base prints nothing.
  virtual void Print() const {}

  // The child under key, or null.
  CFMNode* FindChild(const CKey& key) const;

  CFMNode* GetParent() const noexcept { return m_parent; }
  void SetParent(CFMNode* parent) noexcept { m_parent = parent; }

 protected:
  // Takes child out of the map without deleting it.
  void Forget(CFMNode* child);

  std::map<CKey, CFMNode*> m_children;  // not owned by the node itself
  CFMNode* m_parent = nullptr;
};
