// The path utilities: splitting and joining paths, full and relative paths,
// temporary names, and the copies of their results into callers' buffers.
#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/Include/FMUtil.h"
#include "FileManager/CFMUtilCore.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMStreamTrace.h"
#include "platform/FileName.h"
#include "platform/Folders.h"
#include "platform/TempFile.h"

using vek::fm::CTraceLine;

namespace vek::fm::util {

// ---- Results into callers' buffers --------------------------------------------------

void RequireBuffer(const void* dst, int size) {
  // Rejecting sizes below 1 also protects the casts to size_t in both Put forms, where -1 would
  // become a huge limit.
  if (dst == nullptr || size <= 0) Raise(FILE_TOOLARGE_ERR, kSource, __LINE__);
}

namespace {

_FM_ERROR TooLarge(const char* format) {
  // A null format means no log line; PutParts passes it in its writing pass, after every part has
  // been measured.
  if (format != nullptr) LogFailure(kSource, __LINE__, format, FILE_TOOLARGE_ERR);
  return FILE_TOOLARGE_ERR;
}

}  // namespace

_FM_ERROR Put(const std::u16string& text, char16_t* dst, int size, const char* format) {
  RequireBuffer(dst, size);
  // The terminator needs a unit too: ten characters are refused with size 10 and fit with size 11.
  // Writing dst[0] is possible because RequireBuffer has ensured at least one unit.
  if (text.size() >= static_cast<size_t>(size)) {
    dst[0] = 0;
    return TooLarge(format);
  }
  std::memcpy(dst, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return 0;
}

bool FitsUtf8(const std::u16string& text, int size) {
  // The size is counted in UTF-8 bytes, not UTF-16 units: a lone U+00E9 is one unit but two bytes,
  // so it needs size 3. A failed conversion counts as not fitting, and the Put that PutParts then
  // calls reports it as FILE_SYNTAX_ERR.
  Utf8Str narrow(text.c_str());
  return narrow.u8() != nullptr && std::strlen(narrow.u8()) < static_cast<size_t>(size);
}

_FM_ERROR Put(const std::u16string& text, char* dst, int size, const char* format) {
  RequireBuffer(dst, size);
  Utf8Str narrow(text.c_str());
  if (narrow.u8() == nullptr) return FILE_SYNTAX_ERR;
  const size_t length = std::strlen(narrow.u8());
  if (length >= static_cast<size_t>(size)) return TooLarge(format);
  std::memcpy(dst, narrow.u8(), length + 1);
  return 0;
}

// ---- Path computations ------------------------------------------------------------

void SplitPath(const char16_t* path, std::u16string (&parts)[7]) {
  // The indexes follow the order in which MakePath joins its parts, so changing one means changing
  // the other.
  CPath parsed(path);
  parts[0] = parsed.Drive();
  parts[1] = parsed.Folder();
  parts[2] = parsed.FileName();
  parts[3] = parsed.Extension();
  parts[4] = parsed.Storages();
  parts[5] = parsed.StreamName();
  parts[6] = parsed.StreamExtension();
}

void SplitPathInto3(const char16_t* path, std::u16string (&parts)[3]) {
  CPath p(path);
  switch (p.BackEndKind()) {
    case kPathPlain:
      parts[0] = p.Drive() + p.Folder();
      parts[1] = p.FileName();
      parts[2] = p.Extension();
      break;
    case kPathCompound:
      // The compound file itself, with its name and extension, takes the place of the folder; the
      // last two parts name the stream inside it.
      parts[0] = p.Drive() + p.Folder() + p.FileName() + p.Extension() + p.Storages();
      parts[1] = p.StreamName();
      parts[2] = p.StreamExtension();
      break;
    case kPathMemory:  // the root "*" is in none of the three
      parts[0] = p.Storages();
      parts[1] = p.StreamName();
      parts[2] = p.StreamExtension();
      break;
    default:
      parts[0].clear();
      parts[1].clear();
      parts[2].clear();
      break;
  }
}

void FullPath(const char16_t* path, std::u16string& out) { CPath(path).GetFullPath(out); }

void FullPathFrom(const char16_t* base, const char16_t* relative, std::u16string& out) {
  // With nothing to resolve, the base is returned as written, without being made full; a null base
  // gives an empty text.
  if (relative == nullptr || relative[0] == 0) {
    out = base != nullptr ? base : u"";
    return;
  }
  // An absolute path (the drive of other systems) or a memory path stands alone.
  CPath tail(relative);
  if (tail.BackEndKind() == kPathMemory || tail.IsAbsolute()) {
    // The text is copied as given and not normalised, and base plays no part.
    out = relative;
    return;
  }
  CPath(base).ResolveRelative(relative, out);
}

namespace {

// The full path, parsed again and rendered: one spelling for one path.
std::u16string Normalised(const char16_t* path) {
  std::u16string full;
  CPath(path).GetFullPath(full);
  std::u16string out;
  CPath(full.c_str()).GetPathString(out);
  return out;
}

bool IsCut(char16_t c) noexcept { return c == u'/' || c == u'|'; }

// Only ASCII letters are folded, so accented letters must match exactly. The folded value serves
// comparison only; the result keeps the target's own spelling.
char16_t Fold(char16_t c) noexcept { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The last separator at or before i (i itself when i is not below the text's
// length); -1 when there is none.
long LastCutUpTo(const std::u16string& text, size_t i) {
  // The end of the text counts as a separator here, which happens when the common beginning covers
  // the whole text.
  if (i >= text.size()) return static_cast<long>(i);
  for (long k = static_cast<long>(i); k >= 0; --k) {
    if (IsCut(text[static_cast<size_t>(k)])) return k;
  }
  return -1;
}

}  // namespace

void RelativePath(const char16_t* base, const char16_t* target, std::u16string& out) {
  // For normalised texts "/a/b/" and "/a/c/f" the match ends at i = 3 and both cuts are at index
  // 2. Going back, the slash at 4 is skipped and the one at 2 adds "../"; the target's rest "c/f"
  // gives "../c/f". Whatever follows the base's last separator counts as a file name, not as a
  // level to climb.
  const std::u16string b = Normalised(base);
  const std::u16string t = Normalised(target);
  // The common beginning. File-system names compare as the file system does, case
  // and all; names inside a compound file (after the first '|') without case.
  size_t i = 0;
  bool inCompound = false;
  while (i < b.size() && i < t.size()) {
    const bool same = inCompound ? Fold(b[i]) == Fold(t[i]) : b[i] == t[i];
    if (!same) break;
    // The bar has just matched in both texts, so the flag holds for both from the next character
    // on.
    if (b[i] == u'|') inCompound = true;
    ++i;
  }
  // Without even a common first character there is nothing to climb from, so the full target is
  // the result.
  if (i == 0) {
    out = t;
    return;
  }
  const long sb = LastCutUpTo(b, i);
  const long st = LastCutUpTo(t, i);
  out.clear();
  // Every separator of the base after the first one met going back climbs one level.
  bool first = true;
  for (long k = static_cast<long>(b.size()) - 1; k >= sb && k >= 0; --k) {
    const char16_t c = b[static_cast<size_t>(k)];
    if (!IsCut(c)) continue;
    if (first) {
      first = false;
      continue;
    }
    // The climb uses the base's own separator: from "/a/f|s|x" to "/a/f|t" the result is "..|t".
    out += c == u'|' ? u"..|" : u"../";
  }
  // For identical paths st equals the target's length, and append would throw for a start beyond
  // the end; the test leaves the result empty instead, which FullPathFrom resolves to the base.
  if (st + 1 <= static_cast<long>(t.size())) out.append(t, static_cast<size_t>(st + 1), std::u16string::npos);
}

void TempStreamName(std::u16string& out) {
  std::string made;
  // On success the file already exists on disk, so whoever receives the name must also remove the
  // file.
  if (!vek::platform::make_temp_file(vek::platform::temp_folder(), "Temp", made))
    Raise(FILE_IO_ERR, kSource, __LINE__, "no temporary file");
  out = vek::platform::utf16_from_os_name(made);
}

void DropTempStream(const std::u16string& name) noexcept {
  try {
    // The result of remove is ignored, so a file that is already gone or cannot be deleted goes
    // unreported.
    std::remove(vek::platform::os_name(name).c_str());
  } catch (...) {
  }
}

void TraceTempStorageName(const std::u16string& name) noexcept {
  try {
    // The name is already in the caller's buffer by now, so a failing trace is swallowed and
    // cannot turn that success into an error.
    CTraceLine(kSource, __LINE__) << "CFMUtil::GetTempStorageName : " << name.c_str();
  } catch (...) {
  }
}

void TempStorageName(std::u16string& out) {
  const std::string folder = vek::platform::temp_folder();
  // This must come before the call to back(), which is undefined on an empty text.
  if (folder.empty()) Raise(FILE_IO_ERR, kSource, __LINE__, "no temporary folder");
  out = vek::platform::utf16_from_os_name(folder);
  // The result is the temporary folder itself with a closing slash. Nothing is created, and no
  // unique name is added.
  if (out.back() != u'/') out += u'/';
}

}  // namespace vek::fm::util

using namespace vek::fm::util;

// ---- The UTF-16 forms -------------------------------------------------------------------

_FM_ERROR CFMUtil::SplitPath(const char16_t* path, char16_t* parts[7], int sizes[7]) {
  // The element type is deduced from parts, so sizes are in UTF-16 units, not bytes.
  return SplitPathInto(path, parts, sizes);
}

_FM_ERROR CFMUtil::MakePath(char16_t* dst, int size, const char16_t* const parts[7]) {
  // The parts are joined as they stand, with no separators added, so each must carry its own. An
  // unused part must be an empty text, since a null one gives FILE_SYNTAX_ERR.
  return JoinedInto(parts, 7, dst, size, "CFMStreamExcp::MakePath%i");
}

_FM_ERROR CFMUtil::SplitPathInto3(const char16_t* path, char16_t* parts[3], int sizes[3]) {
  return SplitPathInto3Into(path, parts, sizes);
}

_FM_ERROR CFMUtil::MakePathFrom3(char16_t* dst, int size, const char16_t* const parts[3]) {
  // For a memory path this does not restore the root "*", because SplitPathInto3 leaves it out of
  // all three parts.
  return JoinedInto(parts, 3, dst, size, "CFMStorageExcp::MakePathFrom3%i");
}

_FM_ERROR CFMUtil::GetFullPathFromRelative(const char16_t* path, char16_t* dst, int size) {
  // The buffer is checked before the path, so a missing buffer gives FILE_TOOLARGE_ERR even when
  // the path is bad too.
  return FullPathInto(path, dst, size);
}

_FM_ERROR CFMUtil::GetFullPathFromRelative(const char16_t* base, const char16_t* relative, char16_t* dst,
                                           int size) {
  return FullPathFromInto(base, relative, dst, size);
}

_FM_ERROR CFMUtil::GetRelativePath(const char16_t* base, const char16_t* target, char16_t* dst, int size) {
  return RelativePathInto(base, target, dst, size);
}

_FM_ERROR CFMUtil::GetTempStreamName(char16_t* dst, int size) { return TempStreamNameInto(dst, size); }

_FM_ERROR CFMUtil::GetTempStorageName(char16_t* dst, int size) { return TempStorageNameInto(dst, size); }
