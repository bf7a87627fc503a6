// The UTF-8 forms of the file-manager utilities: names converted to UTF-16 going
// in, results converted back coming out and written only on success.
#include <optional>
#include <string>

#include "Engine/Include/FMUtil.h"
#include "FileManager/CFMUtilCore.h"

using namespace vek::fm::util;

namespace {

// The UTF-16 copies of a part array; ok is false when any part is null or does not
// convert.
template <int N>
struct CWideParts {
  // The parameter is a bare pointer to the compiler, so the caller must supply N entries; a
  // shorter array is read past its end.
  explicit CWideParts(const char* const parts[N]) {
    for (int k = 0; k < N; ++k) {
      args[k].emplace(parts[k]);
      pointers[k] = args[k]->get();
      // Stopping here leaves ok false and the later pointers null, so callers must test ok before
      // they use pointers.
      if (!args[k]->ok) return;
    }
    ok = true;
  }
  // The optionals let each converted part be built in place, one at a time. They own the text
  // behind pointers, so the struct must outlive the call that receives pointers.
  std::optional<CWideArg> args[N];
  const char16_t* pointers[N] = {};
  bool ok = false;
};

}  // namespace

// Declares the converted name in the calling function and returns from that function when the
// conversion fails. It expands to several statements, so it must stand in a block of its own,
// never as the body of an unbraced if, and two uses in one function need different names.
#define VEK_WIDE_ARG(name, text) \
  CWideArg name(text);           \
  if (!name.ok) return FILE_SYNTAX_ERR

// The argument wide.get() is a UTF-16 pointer, so overload resolution picks the UTF-16 form and
// the call does not come back here. The other forwarding functions below rely on the same rule.
// When the name does not convert, exists keeps its old value.
_FM_ERROR CFMUtil::IsExistingStream(const char* path, bool& exists) {
  VEK_WIDE_ARG(wide, path);
  return IsExistingStream(wide.get(), exists);
}

_FM_ERROR CFMUtil::IsExistingStorage(const char* path, bool& exists) {
  VEK_WIDE_ARG(wide, path);
  return IsExistingStorage(wide.get(), exists);
}

_FM_ERROR CFMUtil::IsItCompoundStream(const char* path, bool& result) {
  VEK_WIDE_ARG(wide, path);
  return IsItCompoundStream(wide.get(), result);
}

_FM_ERROR CFMUtil::IsItCompoundStorage(const char* path, bool& result) {
  VEK_WIDE_ARG(wide, path);
  return IsItCompoundStorage(wide.get(), result);
}

_FM_ERROR CFMUtil::IsItSysCompoundFile(const char* path, bool& result) {
  VEK_WIDE_ARG(wide, path);
  return IsItSysCompoundFile(wide.get(), result);
}

_FM_ERROR CFMUtil::IsStreamInUse(const char* path, bool& inUse) {
  VEK_WIDE_ARG(wide, path);
  return IsStreamInUse(wide.get(), inUse);
}

_FM_ERROR CFMUtil::CheckStreamAccess(const char* path, int access) {
  VEK_WIDE_ARG(wide, path);
  return CheckStreamAccess(wide.get(), access);
}

_FM_ERROR CFMUtil::RemoveStream(const char* path, bool force) {
  VEK_WIDE_ARG(wide, path);
  return RemoveStream(wide.get(), force);
}

_FM_ERROR CFMUtil::RemoveStorage(const char* path, bool force) {
  VEK_WIDE_ARG(wide, path);
  return RemoveStorage(wide.get(), force);
}

_FM_ERROR CFMUtil::CopyStream(const char* target, const char* source, uint32_t mode, bool append) {
  VEK_WIDE_ARG(wideTarget, target);
  VEK_WIDE_ARG(wideSource, source);
  return CopyStream(wideTarget.get(), wideSource.get(), mode, append);
}

// Both names are converted before the move starts, so a source name that does not convert leaves
// the target untouched.
_FM_ERROR CFMUtil::MoveStream(const char* target, const char* source) {
  VEK_WIDE_ARG(wideTarget, target);
  VEK_WIDE_ARG(wideSource, source);
  return MoveStream(wideTarget.get(), wideSource.get());
}

_FM_ERROR CFMUtil::SplitPath(const char* path, char* parts[7], int sizes[7]) {
  VEK_WIDE_ARG(wide, path);
  return SplitPathInto(wide.get(), parts, sizes);
}

_FM_ERROR CFMUtil::MakePath(char* dst, int size, const char* const parts[7]) {
  const CWideParts<7> wide(parts);
  if (!wide.ok) return FILE_SYNTAX_ERR;
  // JoinedInto gets a bare pointer and a count, so the 7 must match the size given to CWideParts.
  return JoinedInto(wide.pointers, 7, dst, size, "CFMStreamExcp::MakePath%i");
}

_FM_ERROR CFMUtil::SplitPathInto3(const char* path, char* parts[3], int sizes[3]) {
  VEK_WIDE_ARG(wide, path);
  return SplitPathInto3Into(wide.get(), parts, sizes);
}

_FM_ERROR CFMUtil::MakePathFrom3(char* dst, int size, const char* const parts[3]) {
  const CWideParts<3> wide(parts);
  if (!wide.ok) return FILE_SYNTAX_ERR;
  return JoinedInto(wide.pointers, 3, dst, size, "CFMStorageExcp::MakePathFrom3%i");
}

_FM_ERROR CFMUtil::GetFullPathFromRelative(const char* path, char* dst, int size) {
  VEK_WIDE_ARG(wide, path);
  return FullPathInto(wide.get(), dst, size);
}

_FM_ERROR CFMUtil::GetFullPathFromRelative(const char* base, const char* relative, char* dst, int size) {
  VEK_WIDE_ARG(wideBase, base);
  VEK_WIDE_ARG(wideRelative, relative);
  return FullPathFromInto(wideBase.get(), wideRelative.get(), dst, size);
}

_FM_ERROR CFMUtil::GetRelativePath(const char* base, const char* target, char* dst, int size) {
  VEK_WIDE_ARG(wideBase, base);
  VEK_WIDE_ARG(wideTarget, target);
  return RelativePathInto(wideBase.get(), wideTarget.get(), dst, size);
}

// There is no name to convert going in, so the call goes straight to the helper that fills dst.
_FM_ERROR CFMUtil::GetTempStreamName(char* dst, int size) { return TempStreamNameInto(dst, size); }

_FM_ERROR CFMUtil::GetTempStorageName(char* dst, int size) { return TempStorageNameInto(dst, size); }
