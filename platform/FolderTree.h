// Folders held open by descriptor, for walks that change a folder tree, and the
// removals of one file or folder under the read-only rule.
//
// A walk by path names can be led out of its tree when a subfolder is replaced by
// a link between the listing and the descent. Here each level is held open and its
// subfolders are opened relative to it without following links, so a walk only
// ever changes what lies inside the tree it started in.
//
// Windows refuses to remove a file or folder that has the read-only attribute.
// Here read-only is a mode without any write bit (PlainFile.h): the removals below
// refuse such a file or folder with EACCES, and force first gives it the owner's
// write bit. Links carry no read-only state; they are removed themselves.
//
// Windows also refuses to remove a file that is open. Here a file that an open of
// this library holds, in any process (its share markers, PlainFile.h), is refused
// with EACCES; opens of other programs are not seen.
#pragma once

#include <string>
#include <vector>

#include "platform/FolderSearch.h"

namespace vek::platform {

class held_folder {
 public:
  held_folder() = default;
  ~held_folder();
  held_folder(const held_folder&) = delete;
  held_folder& operator=(const held_folder&) = delete;

  // Opens the folder os_name as the caller names it. False with errno.
  bool open(const char* os_name) noexcept;
  // Opens the subfolder name of parent; a link is never followed (ELOOP or
  // ENOTDIR). False with errno.
  bool open_sub(const held_folder& parent, const std::string& name) noexcept;
  // Opens the folder that holds os_name (trailing '/' dropped) and gives the last
  // name in leaf. False with errno; also for a last name "", "." or "..".
  bool open_parent_of(const char* os_name, std::string& leaf) noexcept;
  bool is_open() const noexcept { return m_fd >= 0; }

  // Every entry but "." and "..", judged without following links, sorted by OS
  // name. False with errno when the folder cannot be read.
  bool list(std::vector<found_entry>& out) const;
  // Removes the entry name when it is not a folder (a link to a folder is
  // removed as a link). 0, or -1 with errno.
  int remove_file(const std::string& name, bool force) const noexcept;
  // Removes the empty subfolder name. 0, or -1 with errno.
  int remove_folder(const std::string& name, bool force) const noexcept;
  // Gives the entry name the owner's write bit when it has no write bit; a link
  // is left alone. 0, or -1 with errno.
  int clear_read_only(const std::string& name) const noexcept;

 private:
  int m_fd = -1;
};

// Removes the file os_name (a link itself, never what it points to). 0, or -1
// with errno; ENOENT when nothing of that name exists.
int remove_plain_file(const char* os_name, bool force) noexcept;

}  // namespace vek::platform
