// Internal: what the UTF-16 and UTF-8 forms of the file-manager utilities share:
// the path computations with growable results, the exception boundary, the
// copies of results into callers' buffers and the UTF-8 arguments.
#pragma once

#include <string>

#include "Engine/Include/FMError.h"
#include "Engine/Include/RmStrHolders.h"
#include "FileManager/FMRaise.h"

namespace vek::fm::util {

inline constexpr const char* kSource = "..\\..\\FileManager\\FMUtil";

// The utilities' exception boundary: work's code, a CFMError's code, or
// FILE_IO_ERR for anything else.
template <class F>
_FM_ERROR Frame(F&& work) noexcept {
  try {
    return work();
  } catch (const CFMError& e) {
    return e.get_m_Id();
  } catch (...) {
    return FILE_IO_ERR;
  }
}

// Raises FILE_TOOLARGE_ERR (logged) when a caller's output buffer is missing.
void RequireBuffer(const void* dst, int size);
// Copies a result with its terminator into a caller's buffer of size units. One
// that does not fit is not cut: format (with one "%i", or null for no line) is
// logged with FILE_TOOLARGE_ERR, the UTF-16 buffer gets an empty text (the UTF-8
// buffer stays as it was) and FILE_TOOLARGE_ERR is returned. A missing buffer
// raises as RequireBuffer does.
_FM_ERROR Put(const std::u16string& text, char16_t* dst, int size, const char* format);
_FM_ERROR Put(const std::u16string& text, char* dst, int size, const char* format);
// Whether the UTF-8 form of text and its terminator fit size bytes.
bool FitsUtf8(const std::u16string& text, int size);

// The path computations; every failure is raised.
// The seven parts: drive, folder, file name, extension, storages, stream name,
// stream extension.
void SplitPath(const char16_t* path, std::u16string (&parts)[7]);
void SplitPathInto3(const char16_t* path, std::u16string (&parts)[3]);
void FullPath(const char16_t* path, std::u16string& out);
void FullPathFrom(const char16_t* base, const char16_t* relative, std::u16string& out);
void RelativePath(const char16_t* base, const char16_t* target, std::u16string& out);
// Creates the file; its name.
void TempStreamName(std::u16string& out);
// Removes a file that TempStreamName made and nobody took.
void DropTempStream(const std::u16string& name) noexcept;
void TempStorageName(std::u16string& out);

// ---- Results of either form into callers' buffers (C is char16_t or char) -------

// Parts into the caller's buffers; a part whose pointer is null or whose size is 0
// is skipped. When any given part does not fit, that part is refused as Put
// refuses (format logged) and nothing else is written.
template <class C, int N>
_FM_ERROR PutParts(const std::u16string (&split)[N], C* parts[N], const int sizes[N], const char* format) {
  for (int k = 0; k < N; ++k) {
    if (parts[k] == nullptr || sizes[k] <= 0) continue;
    const bool fits =
        sizeof(C) == 1 ? FitsUtf8(split[k], sizes[k]) : split[k].size() < static_cast<size_t>(sizes[k]);
    if (!fits) return Put(split[k], parts[k], sizes[k], format);
  }
  for (int k = 0; k < N; ++k) {
    if (parts[k] == nullptr || sizes[k] <= 0) continue;
    const _FM_ERROR code = Put(split[k], parts[k], sizes[k], nullptr);
    if (code != 0) return code;
  }
  return 0;
}

template <class C>
_FM_ERROR SplitPathInto(const char16_t* path, C* parts[7], const int sizes[7]) {
  return Frame([&] {
    std::u16string split[7];
    SplitPath(path, split);
    return PutParts(split, parts, sizes, "CFMStorageExcp::SplitPath%i");
  });
}

template <class C>
_FM_ERROR SplitPathInto3Into(const char16_t* path, C* parts[3], const int sizes[3]) {
  return Frame([&] {
    std::u16string split[3];
    SplitPathInto3(path, split);
    return PutParts(split, parts, sizes, "CFMStorageExcp::SplitPathInto3%i");
  });
}

// The count parts joined (a null part: FILE_SYNTAX_ERR); format names the function
// in the line of a result too large.
template <class C>
_FM_ERROR JoinedInto(const char16_t* const* parts, int count, C* dst, int size, const char* format) {
  return Frame([&] {
    std::u16string joined;
    for (int k = 0; k < count; ++k) {
      if (parts[k] == nullptr) return _FM_ERROR{FILE_SYNTAX_ERR};
      joined += parts[k];
    }
    return Put(joined, dst, size, format);
  });
}

template <class C>
_FM_ERROR FullPathInto(const char16_t* path, C* dst, int size) {
  return Frame([&] {
    RequireBuffer(dst, size);
    std::u16string full;
    FullPath(path, full);
    return Put(full, dst, size, "CFMStreamExcp::GetFullPathFromRelative%i");
  });
}

template <class C>
_FM_ERROR FullPathFromInto(const char16_t* base, const char16_t* relative, C* dst, int size) {
  return Frame([&] {
    RequireBuffer(dst, size);
    std::u16string full;
    FullPathFrom(base, relative, full);
    return Put(full, dst, size, "CFMStorageExcp::GetFullPathFromRelative%i");
  });
}

template <class C>
_FM_ERROR RelativePathInto(const char16_t* base, const char16_t* target, C* dst, int size) {
  return Frame([&] {
    RequireBuffer(dst, size);
    std::u16string relative;
    RelativePath(base, target, relative);
    return Put(relative, dst, size, "CFMStorageExcp::GetRelativePath%i");
  });
}

// The buffer is checked before the file is made; a name that does not fit is
// removed again.
template <class C>
_FM_ERROR TempStreamNameInto(C* dst, int size) {
  return Frame([&] {
    RequireBuffer(dst, size);
    std::u16string name;
    TempStreamName(name);
    const _FM_ERROR code = Put(name, dst, size, "CFMStorageExcp::GetTempStreamName%i");
    if (code != 0) DropTempStream(name);
    return code;
  });
}

// Also writes the trace line of the name.
void TraceTempStorageName(const std::u16string& name) noexcept;

template <class C>
_FM_ERROR TempStorageNameInto(C* dst, int size) {
  return Frame([&] {
    RequireBuffer(dst, size);
    std::u16string name;
    TempStorageName(name);
    const _FM_ERROR code = Put(name, dst, size, nullptr);
    if (code == 0) TraceTempStorageName(name);
    return code;
  });
}

// The UTF-16 copy of a UTF-8 argument; ok is false for a null argument and for
// one that could not be converted.
struct CWideArg {
  explicit CWideArg(const char* text) : wide(text), ok(text != nullptr && wide.u16() != nullptr) {}
  const char16_t* get() const noexcept { return wide.u16(); }
  Utf8toUtf16 wide;
  bool ok;
};

}  // namespace vek::fm::util
