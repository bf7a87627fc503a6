// Internal: helpers of the file-manager utilities that the back-ends and the
// public objects share.
#pragma once

#include <string>

// Copies length characters of src and a terminator into dst, which holds size
// characters (at least 1). A name that does not fit is cut to size - 1 characters
// and "CopyIntoBuffer" is logged at level 2; a null dst raises FILE_ERR. Returns
// the characters copied.
int CopyIntoBuffer(const char16_t* src, char16_t* dst, int size, int length);
// The element-name pattern test of compound files: name and pattern are each
// split at their first '.', and the two halves are compared separately ('*'
// takes the rest of its half, '?' one character, letters compare without ASCII
// case). So "*.*" matches every name, "*" only names without a dot.
bool MatchWildcardName(const std::u16string& name, const std::u16string& pattern);
