// The recursive directory search: a chain of levels, one per folder level of the
// pattern that holds a wildcard, each keeping its own listing so that the walk
// resumes where it stopped. "**" stands for any number of folder levels.
//
// Terms of a level's pattern: the segment is the path segment holding its first
// wildcard (or its last segment), the prefix what comes before it, the rest what
// follows it (empty, or starting with a separator).
#include <memory>
#include <new>
#include <string>

#include "Engine/Include/VekErrCodes.h"
#include "Engine/Include/VekfileFind.h"
#include "platform/FileName.h"
#include "platform/FolderSearch.h"
#include "recordfile/VekfileText.h"

namespace {

bool is_separator(char c) noexcept { return c == '/' || c == '\\'; }

}  // namespace

struct VekFindExContext {
  explicit VekFindExContext(std::string text, VekFindExContext* up) : pattern(std::move(text)), parent(up) {
    const size_t wild = pattern.find_first_of("*?");
    size_t last;  // the segment's last character, or its first wildcard
    if (wild != std::string::npos) {
      segEnd = pattern.find_first_of("/\\", wild);
      if (segEnd == std::string::npos) segEnd = pattern.size();
      last = wild;
    } else {
      segEnd = !pattern.empty() && is_separator(pattern.back()) ? pattern.size() - 1 : pattern.size();
      last = segEnd;  // the scan below starts before it
    }
    segStart = last;
    while (segStart > 0 && !is_separator(pattern[segStart - 1])) --segStart;
    recursive = Segment() == "**";
  }
  ~VekFindExContext() {
    // Levels go one by one, so a deep walk never recurses here.
    std::unique_ptr<VekFindExContext> level = std::move(child);
    while (level) {
      std::unique_ptr<VekFindExContext> below = std::move(level->child);
      level.reset();
      level = std::move(below);
    }
  }
  VekFindExContext(const VekFindExContext&) = delete;
  VekFindExContext& operator=(const VekFindExContext&) = delete;

  std::string_view Prefix() const { return std::string_view(pattern).substr(0, segStart); }
  std::string_view Segment() const { return std::string_view(pattern).substr(segStart, segEnd - segStart); }
  std::string_view Rest() const { return std::string_view(pattern).substr(segEnd); }
  bool RestIsFolderEnd() const {
    const std::string_view rest = Rest();
    return rest.empty() || (rest.size() == 1 && is_separator(rest[0]));
  }
  bool RestIsSeparatorStar() const {
    const std::string_view rest = Rest();
    return rest.size() == 2 && is_separator(rest[0]) && rest[1] == '*';
  }

  std::string pattern;
  VekFindExContext* parent;  // null for the root and for levels standing in for a root "**"
  std::unique_ptr<VekFindExContext> child;
  size_t segStart = 0;
  size_t segEnd = 0;
  bool recursive = false;

  // The listing, made at the level's first step.
  bool listed = false;
  std::vector<vek::platform::found_entry> entries;
  size_t next = 0;
  // The entry the level stands on, and the last result made from it.
  std::string name;
  bool folder = false;
  bool link = false;
  std::string result;

  bool descendPending = false;  // the folder just reported is entered at the next step
  VekFindExContext* current = nullptr;  // root only: where the next step begins
};

namespace vek::rf {
namespace {

using Level = VekFindExContext;

// Moves the level to its next listed entry; false when it has none left.
bool next_entry(Level& L) {
  if (!L.listed) {
    L.listed = true;
    std::string search = L.recursive ? std::string(L.Prefix()) + "*" : L.pattern.substr(0, L.segEnd);
    platform::find_entries(utf16_of(search), L.entries);
  }
  if (L.next >= L.entries.size()) return false;
  const platform::found_entry& e = L.entries[L.next++];
  L.name = platform::utf8_from_os_name(e.name);
  L.folder = e.folder;
  L.link = e.link;
  return true;
}

Level* make_result(Level& L) {
  L.result.assign(L.Prefix());
  L.result += L.name;
  return &L;
}

// The pattern of the level that searches the current folder of L.
std::string descent_pattern(const Level& L) {
  std::string out(L.Prefix());
  out += L.name;
  const std::string_view rest = L.Rest();
  if (L.recursive) {
    char sep = '/';
    if (!rest.empty()) {
      sep = rest[0];
    } else if (const size_t s = L.pattern.find_first_of("/\\"); s != std::string::npos) {
      sep = L.pattern[s];
    }
    out += sep;
    out += "**";
  }
  out += rest;
  return out;
}

// Runs the search from level L to its next result: the level that holds it, or
// null when the search is over.
Level* step(Level* L, bool foldersWanted) {
  for (;;) {
    if (!L->descendPending) {
      if (!next_entry(*L)) {
        const std::string_view rest = L->Rest();
        if (L->recursive && rest.size() > 1 && !L->RestIsSeparatorStar()) {
          // "**" may also match no folder at all: the rest is searched right here.
          std::string pattern(L->Prefix());
          pattern += rest.substr(1);
          L->child = std::make_unique<Level>(std::move(pattern), L->parent);
          L = L->child.get();
          continue;
        }
        // Back to the level that made this one; it goes on with its next entry.
        L = L->parent;
        if (L == nullptr) return nullptr;
        continue;
      }
      // Below a segment that more path follows only folders lead on; a rest of one
      // separator asks for folders too, and a separator and '*' for anything.
      if (!L->Rest().empty() && !L->RestIsSeparatorStar() && !L->folder) continue;
    }
    if (!L->folder) return make_result(*L);
    if (L->name == "." || L->name == "..") {
      if (foldersWanted && L->RestIsFolderEnd()) return make_result(*L);
      continue;
    }
    if (!L->recursive) {
      if (L->RestIsFolderEnd()) {
        if (foldersWanted) return make_result(*L);
        continue;
      }
    } else if (foldersWanted && !L->descendPending && L->RestIsFolderEnd()) {
      L->descendPending = true;
      return make_result(*L);
    }
    L->descendPending = false;
    if (L->link) continue;  // a link to a folder is reported, never entered
    L->child = std::make_unique<Level>(descent_pattern(*L), L);
    L = L->child.get();
  }
}

}  // namespace
}  // namespace vek::rf

using namespace vek::rf;

extern "C" {

VEK_API VEKERR kVekFindFirstEx(const char* pattern, VekFindExContext** phFind, const char** ppFile, int* pbDir) {
  if (phFind == nullptr) return API_PARAMETER_ERR;
  *phFind = nullptr;
  Level* root = nullptr;
  try {
    root = new Level(pattern != nullptr ? pattern : "", nullptr);
  } catch (const std::bad_alloc&) {
    return MEM_NOTENOUGH_ERR;
  }
  root->current = root;
  *phFind = root;
  return kVekFindNextEx(root, ppFile, pbDir);
}

VEK_API VEKERR kVekFindNextEx(VekFindExContext* hFind, const char** ppFile, int* pbDir) {
  if (hFind == nullptr || hFind->current == nullptr) return FILE_NOMORE_WARN;
  Level* found = nullptr;
  try {
    found = step(hFind->current, pbDir != nullptr);
  } catch (const std::bad_alloc&) {
    found = nullptr;  // a level that cannot grow ends the search
  }
  hFind->current = found;
  if (found == nullptr) return FILE_NOMORE_WARN;
  if (ppFile != nullptr) *ppFile = found->result.c_str();
  if (pbDir != nullptr) *pbDir = found->folder ? 1 : 0;
  return 0;
}

VEK_API VEKERR kVekFindCloseEx(VekFindExContext* hFind) {
  delete hFind;
  return 0;
}

}  // extern "C"
