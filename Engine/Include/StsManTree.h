// The settings tree: every setting of the process hangs below StsManRoot under a
// dotted name matched case-insensitively component by component, with pending
// placeholders, symbolic links and clones.
//
// Locking: AddChildNode, SearchOrCreateChildNode and Cloning serialise on the
// tree's numbered section 11 (and change a children map only while they also
// hold the value section 5). Searches, enumeration, deletion and the walks take
// no tree lock: callers must not change the tree structure concurrently with
// them. A search that passes through no link is safe against concurrent additions
// while its caller holds section 5; a search through a link adds nodes and so
// takes section 11, which must never be taken while section 5 is held.
#pragma once

#include <cstdint>

#include "StsManTypes.h"
#include "VekBase.h"
#include "VekReg.h"

// Opaque handle under which client modules hold nodes.
struct VEKSTSSTRUCT;

class CStsChildMap;
struct CStsSaveWalk;
struct CStsRegWalk;

// Limits on the names the tree accepts: a node's full name is at most
// kStsMaxNameLength bytes and kStsMaxDepth components, so that names read from
// files stay bounded and the recursive walks cannot exhaust the stack.
inline constexpr size_t kStsMaxNameLength = 4096;
inline constexpr int kStsMaxDepth = 128;

class VEK_API CStsTreeNode {
 public:
  // A detached node: name kept as given and lower-cased, no parent, no setting,
  // alone in its clone ring.
  explicit CStsTreeNode(const char* name);
  // Unlinks the node from its clone ring and deletes its children (recursively),
  // its setting and its names.
  ~CStsTreeNode();
  // Nodes own their names, settings and children; copying one would free them twice.
  CStsTreeNode(const CStsTreeNode&) = delete;
  CStsTreeNode& operator=(const CStsTreeNode&) = delete;

  // The node `name` (dotted, relative to this node) with *found true; when a
  // component is missing, the deepest existing node on the path with *found
  // false. An empty name gives this node; a name ending with "." stops at the
  // node before the dot. A name that passes through a symbolic link counts as
  // found: the part below the link is created on demand.
  CStsTreeNode* SearchChildNode(const char* name, bool* found);
  // As SearchChildNode; a missing name is created with a placeholder (a
  // reference below a link) and *found is false. When the name cannot be
  // created, the deepest existing node with *found false.
  CStsTreeNode* SearchOrCreateChildNode(const char* name, bool* found);
  // Inserts data under name or lets it adopt a pending placeholder there (also in
  // every clone). Returns the node, or null when nothing could be done (a name
  // that already has a setting when data is null, an invalid or overlong name).
  // When a real setting is already there its node is returned and data is not
  // taken: the caller still owns it.
  CStsTreeNode* AddChildNode(const char* name, CBaseSettingData* data);
  // AddChildNode, then the setting that the resulting node holds (null without
  // node). A result other than data means data was not taken.
  CBaseSettingData* AddChildNodeSPtr(const char* name, CBaseSettingData* data);
  // The first child (previous null) or the child after previous, in key order;
  // without all, children whose setting is HIDDEN are skipped. Null at the end.
  CStsTreeNode* EnumerateChildNodes(CStsTreeNode* previous, bool all) const;
  // Deletes a child's setting and, when it has no children, the child; clones
  // of the child go with it. Refuses (false) a setting that is not USER, except
  // an untyped placeholder when forced, and a node that is not a child of this one.
  bool DeleteChildNode(CStsTreeNode* child, bool force);
  // Deletes the whole subtree below the node as far as allowed; true when every
  // deletion succeeded.
  bool DeleteAllChildren(bool force);
  // Clones this node's subtree under the sibling name `name`. Null with
  // STSMN_OPNOTALLOWED_ERR recorded for a link or reference node, an existing
  // name, or a name inside this node's own subtree.
  CStsTreeNode* Cloning(const char* name);

  // Attaches data (may be null) and binds it to this node; false when the node
  // already has a setting.
  bool SetSetting(CBaseSettingData* data);
  CBaseSettingData* GetSetting() const { return m_setting; }
  bool HasSetting() const { return m_setting != nullptr; }
  bool HasChildren() const;
  CStsTreeNode* GetParentNode() const { return m_parent; }
  void SetParentNode(CStsTreeNode* parent) { m_parent = parent; }
  CStsTreeNode* GetCloneOrigin() const { return m_cloneOrigin; }
  void SetCloneOrigin(CStsTreeNode* origin) { m_cloneOrigin = origin; }
  CStsTreeNode* GetCloneBrother() const { return m_cloneBrother; }
  void SetCloneBrother(CStsTreeNode* brother) { m_cloneBrother = brother; }
  // The full dotted name from the root as given (case kept); empty for a root.
  const char* GetSymbolicName() const { return m_name; }
  // The full dotted name in lower case.
  const char* GetLowerName() const { return m_lowerName; }
  CStsTreeNode* GetRootOfTree();
  // Sets the client value on this node and on every node of its clone ring.
  void SetReservedData(unsigned value);
  unsigned GetReservedData() const { return m_reserved; }

  // The handle as a node when it names a live node, else null.
  static CStsTreeNode* CheckHandle(VEKSTSSTRUCT* handle);

  // Set-to-default walks in the current collection, the node before its
  // children; DONTSETTODEFAULT settings are skipped, GLOBAL ones unless asked for.
  void SetSubtreeToDefault(bool force, bool includeGlobal);
  void SetChildSubtreesToDefault(bool force, bool includeGlobal);
  // Marks the settings of the subtree as having no store slot after the store
  // was destroyed.
  void SetSubtreeToDefaultAfterDestroyStsStore();
  void SetChildSubtreesToDefaultAfterDestroyStsStore();
  // Copies values from collection fromSid to toSid (the subtree when recursive;
  // the children of a link are rebound instead of copied). True when every copy
  // succeeded.
  bool CopyValues(int fromSid, int toSid, bool recursive);
  // Called on a link node: binds the reference setting of referenceNode (a node
  // below this link) to the setting at the corresponding place below the link's
  // target, in the current collection. False when there is nothing to bind to.
  bool SetReferenceOnOrigin(CStsTreeNode* referenceNode);
  // The node's setting and every clone's setting leave the pending state; false
  // when the node has no setting or any of them refused.
  bool LeavePendingState();

  // ---- Settings files, the registry and the settings dump --------------------
  // Values are those of the calling thread's current collection, in their text
  // forms (ENCRYPT settings encrypted). Names are written as full names from the
  // root and read relative to the node the load is called on.

  // Writes the subtree to a settings file (UTF-8 path, any record-file name): a
  // ";FULL" or ";PART" header, then one "name = value" line per setting that is
  // not DONTSAVE and, unless full, not at its default (HIDDEN settings only when
  // changed). With append the lines go after the file's content. 1 saved; -1
  // saved without the ENCRYPT values that lacked the crypt plug-in; 0 the file
  // could not be opened, positioned or written.
  int SaveSubtree(const char* path, bool full, bool append) const;
  // Writes the subtree as string values of the key subkey below parent (replaced
  // unless append), its default value "FULL" or "PART"; a full save writes HIDDEN
  // settings too. 1 saved; -1 without the ENCRYPT values that lacked the plug-in;
  // 0 a registry operation failed.
  int SaveSubtreeToReg(HKEY parent, const char* subkey, bool full, bool append) const;
  // Reads a settings file into the tree: names nobody defined yet become pending
  // placeholders holding their texts. Lines of a thread section go to callback
  // (kind 1, name, value) instead, and each thread or module prefix as (kind 0,
  // id or name, null); a null callback skips them. 1 a ";PART" file loaded; 0 a
  // ";FULL" file loaded (nothing recorded) or a failure (recorded: a missing file
  // as FILE_NOTFOUND_ERR, a syntax error as STSMN_INVALIDFILE_ERR after the lines
  // before it were applied); -1 loaded, but some ENCRYPT value lacked the plug-in.
  int LoadSubtree(const char* path, void (*callback)(int kind, const char* name, const char* value));
  // Reads the values of a registry key into the tree. 0 loaded; -1 loaded and the
  // default value begins with "FULL"; -2 some value could not be set into its
  // setting; 1 the key could not be opened, enumerated to its end or closed.
  int LoadSubtreeFromReg(HKEY parent, const char* subkey);

  // The settings dump: one line per setting of the subtree that passes the
  // filters below, written to dump_filedesc: the full name, then per bit of
  // dump_format ", " and the type (1), the flags (2) or the value (4). False when
  // a value could not be shown for lack of the crypt plug-in.
  bool DumpSubtree();
  void DumpWriteType();
  void DumpWriteFlags();
  bool DumpWriteValue();
  bool DumpMatchType();
  bool DumpMatchFlags();
  bool DumpMatchValue();

  // Dump parameters, set by the caller before DumpSubtree.
  static uint64_t dump_filedesc;       // record-file handle written to
  static uint32_t dump_format;         // parts: 1 type, 2 flags, 4 value
  static STSTYPES dump_type;           // only this type; (STSTYPES)-1: all
  static bool dump_negtype;            // invert the type filter
  static uint32_t dump_flgs;           // only settings with all these flags; 0xFFFFFFFF: all
  static bool dump_negflgs;            // invert the flag filter
  static int dump_isdefault;           // -1 all; 0 changed ones; other: those at their default
  static uint32_t dump_numofwritten;   // lines written, never reset by the library

 private:
  void SaveSubtreeR(CStsSaveWalk& walk) const;
  bool SaveSubtreeToRegR(CStsRegWalk& walk) const;
  CStsTreeNode* Search(const char* name, bool* found, size_t* consumed, bool createBelowLinks);
  CStsTreeNode* AddChildNodeR(const char* rest, size_t length, CBaseSettingData* data);
  void BindSetting(CBaseSettingData* data);
  void UnlinkFromRing();
  int Depth() const;
  friend struct CStsDataAccess;
  friend struct CStsTreeOps;

  uint32_t m_magic;
  char* m_lowerName;
  char* m_name;
  uint32_t m_reserved;
  CStsTreeNode* m_parent;
  CStsTreeNode* m_cloneOrigin;
  CStsTreeNode* m_cloneBrother;
  CBaseSettingData* m_setting;
  CStsChildMap* m_children;
};

// The settings root: created at library attach (or by the first static setting),
// deleted at detach with every node and setting in it.
extern "C" VEK_API CStsTreeNode* StsManRoot;

// AddChildNodeSPtr on StsManRoot, creating the root first when it does not exist.
VEK_API CBaseSettingData* AddChildNodeSPtr(const char* name, CBaseSettingData* data);
