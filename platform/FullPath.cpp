// Textual full paths on POSIX: getcwd joined and the result normalised.
#include "platform/FullPath.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/FileName.h"

namespace vek::platform {
namespace {

inline bool is_sep(char16_t c) { return c == u'/' || c == u'\\'; }

// Appends the components of path to parts, collapsing "." and "..".
void push_components(std::u16string_view path, std::vector<std::u16string_view>& parts) {
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_sep(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !is_sep(path[i])) ++i;
    std::u16string_view part = path.substr(start, i - start);
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
}

}  // namespace

bool current_folder(std::u16string& out) {
  // No fixed limit: the buffer grows until the whole path fits.
  std::string buf(256, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) break;
    if (errno != ERANGE) return false;
    buf.resize(buf.size() * 2);
  }
  buf.resize(buf.find('\0'));
  // getcwd yields "(unreachable)..." for a folder outside the process's root.
  if (buf.empty() || buf[0] != '/') return false;
  out = utf16_from_os_name(buf);
  return true;
}

bool full_path(std::u16string_view path, std::u16string& out) {
  if (path.empty()) return false;
  std::u16string cwd;
  if (!is_sep(path[0]) && !current_folder(cwd)) return false;
  std::vector<std::u16string_view> parts;
  push_components(cwd, parts);
  push_components(path, parts);
  std::u16string result;
  for (std::u16string_view part : parts) {
    result.push_back(u'/');
    result.append(part);
  }
  if (result.empty() || is_sep(path.back())) result.push_back(u'/');
  out.swap(result);
  return true;
}

}  // namespace vek::platform
