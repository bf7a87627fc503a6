// Internal: the pieces of the settings tree shared by its source files (the
// children map, clone rings, clone copies of settings, the live-node register).
#pragma once

#include <string_view>

#include "StsManData.h"
#include "StsManTree.h"
#include "StsMan/StsChildMap.h"

struct CStsTreeOps {
  // The node's key in its parent's map.
  static std::string_view KeyOf(const CStsTreeNode& n);
  static bool IsLink(const CBaseSettingData* s) { return s != nullptr && s->IsSetFlg(STSF_SLINK); }
  // A placeholder or STAYINPENDING setting, which a real setting may replace.
  static bool IsReplaceable(const CBaseSettingData* s) {
    return s == nullptr || s->GetType() == STS_UNDEFINED || s->IsSetFlg(STSF_STAYINPENDING);
  }

  // A copy of src for a clone node (null for null or a reference).
  static CBaseSettingData* CopySetting(const CBaseSettingData* src, bool clone);
  // Lets fresh take over old's values (texts of a placeholder or STAYINPENDING
  // setting).
  static void TakeOver(CBaseSettingData* fresh, CBaseSettingData* old);
  // Gives node a clone copy of data unless it holds a real setting; the copy
  // takes over the replaced setting's values.
  static void GiveCloneCopy(CStsTreeNode* node, const CBaseSettingData* data);
  // Creates the path rest below at with copy on its last node (AddChildNodeR);
  // copy is deleted when no node took it, also when the walk fails.
  static CStsTreeNode* InsertCopy(CStsTreeNode* at, const char* rest, size_t length, CBaseSettingData* copy);
  // Joins the clone rings of a and b (nothing when they already share one).
  static void JoinRings(CStsTreeNode* a, CStsTreeNode* b);
  // Copies origin's subtree below copy (the clone walk).
  static void CloneChildren(CStsTreeNode* origin, CStsTreeNode* copy);

  // The register of live nodes that CheckHandle consults.
  static void Register(const CStsTreeNode* n);
  static void Unregister(const CStsTreeNode* n);
  static bool IsLive(const CStsTreeNode* n);
};
