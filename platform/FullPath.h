// Absolute paths as text.
//
// Windows resolves drive letters and UNC names; here there are neither ("C:" is
// an ordinary name). A path is made absolute by joining the current folder, and
// normalised as text: '\' and '/' both separate, empty and "." components go,
// ".." removes the previous component (at the root it stays at the root), and '/'
// is written. Symbolic links are not resolved and the file system is not read.
#pragma once

#include <string>
#include <string_view>

namespace vek::platform {

// The current folder in UTF-16 (decoded with the file-name codec). False when it
// cannot be read (removed, or no permission on a parent).
bool current_folder(std::u16string& out);

// The absolute, normalised form of path. A trailing separator is kept (it marks a
// folder). False, with out untouched, for an empty path or when the current
// folder is needed and cannot be read.
bool full_path(std::u16string_view path, std::u16string& out);

}  // namespace vek::platform
