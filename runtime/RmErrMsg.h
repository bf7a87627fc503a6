// Internal: the message-file reader beneath load_UIlang_strings, by file name.
#pragma once

namespace vek {

// Reads the message file at path (UTF-8, through the record-file API) into the
// uiMessage column; rows it does not name keep their message. False, with the
// thread's error state as it was, when the file cannot be opened.
bool load_ui_messages(const char* path) noexcept;

}  // namespace vek
