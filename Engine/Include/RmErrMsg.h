// Messages of the error table in the user-interface language, read from the
// message file "ErrMsg_<language>.txt" in the library's data folder.
//
// The file is UTF-8 text, one entry per line: a symbol of the error table, blanks,
// tabs or '=' as separators, then the message, quoted ('"' or '\'', where a doubled
// quote is one quote and "\n" a line feed) or unquoted (the rest of the line). Lines
// starting with ';', '#' or "//" are comments; one "[section]" line may come first,
// and a later one ends the file. Faults in a line are recorded in the calling
// thread's error state as API_FILEFORMAT_ERR and the line is passed over.
//
// Neither function may run on two threads at once, nor while other threads read
// the table's uiMessage column.
#pragma once

#include "VekBase.h"

extern "C" {

// Loads the messages of language (letters, digits, '-' and '_'; anything else
// loads nothing) into the uiMessage column, unless language is the current one.
// A missing file loads nothing and leaves no error behind. The current language
// is kept to its first 3 characters (a longer one is reported as "cpy_r small").
VEK_API void load_UIlang_strings(const char* language);

// Forgets the current language and frees every row's uiMessage.
VEK_API void free_UIlang_strings();

}  // extern "C"
