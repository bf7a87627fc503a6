// Internal: helpers of the file-manager utilities that the back-ends and the
// public objects share.
#pragma once

// Copies length characters of src and a terminator into dst, which holds size
// characters (at least 1). A name that does not fit is cut to size - 1 characters
// and "CopyIntoBuffer" is logged at level 2; a null dst raises FILE_ERR. Returns
// the characters copied.
int CopyIntoBuffer(const char16_t* src, char16_t* dst, int size, int length);
