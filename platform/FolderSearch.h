// The file search beneath the library's directory searches: the entries of one
// folder whose names match a pattern.
//
// Windows lists a folder in its file system's order and reports a symbolic link
// to a folder as a folder that a walk would enter. Here a search reads the folder
// once and gives the matches sorted by their OS names (byte order, "." and ".."
// first). The folder is opened as the caller names it; the entries found in it
// are judged without following them: a link to a folder is a folder marked as a
// link, so that walks can stay out of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vek::platform {

struct found_entry {
  std::string name;     // OS form (decode with the file-name codec)
  bool folder = false;  // a folder, or a link to one
  bool link = false;    // a symbolic link (to anything)
};

// The entries matching pattern: its folder part (up to the last '/' or '\'; the
// current folder when there is none) is listed, its last part is the name
// pattern (wildcard.h rules). A last part without '*' or '?' that does not end in
// '.' names one entry exactly (case-sensitive, as file names are), "." and ".."
// included. Names cross through the file-name codec. False, with out empty, when
// the folder cannot be read or nothing matches.
bool find_entries(std::u16string_view pattern, std::vector<found_entry>& out);

// An enumeration kept between calls: the matches of one find_entries, handed out
// one at a time in the same order.
class folder_search {
 public:
  // Starts over with pattern; false when nothing matches (next then gives nothing).
  bool start(std::u16string_view pattern);
  // The next match; false at the end.
  bool next(found_entry& out);

 private:
  std::vector<found_entry> m_entries;
  size_t m_next = 0;
};

}  // namespace vek::platform
