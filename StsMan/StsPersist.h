// Internal: what settings files and registry keys share: which settings a save
// writes, the value text of a setting, and how one loaded name (with its clone
// origin) reaches the tree.
#pragma once

#include <string>
#include <string_view>

#include "StsManData.h"
#include "StsManTree.h"

namespace vek::sts {

// The setting's text (GetValueAsString, encrypted for ENCRYPT settings) in text,
// which grows to the size the writer asks for.
tagSTSIRC ReadValueText(CBaseSettingData* setting, std::string& text);

// A save writes a setting that is not DONTSAVE and, unless the save is full, not
// at its default. The file writer also leaves out HIDDEN settings at their
// default, the registry writer writes them in a full save.
bool IsSaved(const CStsTreeNode& node, bool full, bool hiddenWhenDefault);

// The top node of a clone that has no value of its own to write: it is written
// as a valueless clone line so that the clone is made again on load.
bool IsValuelessCloneTop(const CStsTreeNode& node);

// True when name, searched from base, holds a setting flagged ENCRYPT.
bool IsEncryptedSetting(CStsTreeNode* base, const char* name);

// What the clones made by one load may add to the tree. Each clone line copies a
// subtree, and a clone of a clone copies it again, so a few lines could describe
// a tree of exponential size; a load whose clones would pass the budget stops.
inline constexpr size_t kLoadCloneNodes = size_t{1} << 14;
struct CloneBudget {
  size_t left = kLoadCloneNodes;
  bool exceeded = false;  // a clone was refused: the load must stop
};

// One loaded name: its clone origin (empty for none) is made when missing and
// the clone made when its top is missing; then the setting found under name
// takes value (valueless lines set nothing), or a pending placeholder keeps it.
// Returns the result of the existing setting's SetValueAsString, else 0. A clone
// larger than what budget has left is not made and budget.exceeded is set; the
// line, and every later line with an origin, is then not applied.
tagSTSIRC ApplyLoaded(CStsTreeNode* base, const char* name, const char* origin, bool valueless,
                      const char* value, CloneBudget& budget);

}  // namespace vek::sts
