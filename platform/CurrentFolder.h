// Keeping hold of the current folder and going back to it.
//
// Windows code saves the current folder's name and changes back to it by name;
// here the folder itself is held open, so the return lands in the same folder even
// when it was renamed meanwhile or its path is longer than a name may be.
#pragma once

namespace vek::platform {

// A descriptor of the current folder (close-on-exec), or -1 with errno set.
int hold_current_folder() noexcept;
// Makes the held folder current. 0, or -1 with errno set.
int return_to_folder(int held) noexcept;
// Releases a held folder; -1 is ignored.
void release_folder(int held) noexcept;

}  // namespace vek::platform
