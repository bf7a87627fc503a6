// Parsing, full paths, part chains and rendering of file-manager paths.
#include "FileManager/CPath.h"

#include <climits>
#include <cstdio>
#include <vector>

#include "platform/FullPath.h"

namespace {

// A path is split once, in the constructor, into root, folder, file, storage and stream strings.
// BuildParts turns those strings into a chain of parts with m_current at its end, ".." moves
// m_current up, and Render walks from a part back to the top to write the text. GetPathString and
// ResolveRelative rebuild the chain, so part pointers obtained earlier become invalid. GetFullPath
// replaces only the text; the split strings and any chain still reflect the path as first given.
bool IsSeparator(char16_t c) noexcept { return c == u'/' || c == u'\\'; }

// Names between separators; runs of separators count as one, empty names go.
std::vector<std::u16string> CutNames(std::u16string_view text, bool (*isCut)(char16_t)) {
  std::vector<std::u16string> names;
  size_t start = 0;
  // The loop runs one step past the end so that the last name is cut too. For "a//b", i = 1 yields
  // "a", i = 2 finds an empty name and skips it, and i = 4 yields "b".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || isCut(text[i])) {
      if (i > start) names.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return names;
}

bool IsBar(char16_t c) noexcept { return c == u'|'; }
// ResolveRelative cuts at both slashes and bars, so a name's kind there comes from its level in
// the chain and not from the character before it.
bool IsAnyCut(char16_t c) noexcept { return IsSeparator(c) || IsBar(c); }

// The decimal value after "?": leading white space and a sign allowed, reading
// stops at the first other character, 0 without digits; saturates at the limits.
int32_t ReadNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Clamping at 2147483648 after each digit keeps the 64-bit value from overflowing however long
    // the text is. The limit is one above INT32_MAX so that "-2147483648" still comes out exactly,
    // while "2147483648" is cut to 2147483647 below.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

// ---- CPathPart -----------------------------------------------------------------

CPathPart::~CPathPart() {
  for (auto& entry : m_children) delete entry.second;
}

void CPathPart::Print() const {
  static const char* const kNames[] = {"root\n", "drive\n", "dir\n", "filename\n", "storage\n", "stream\n"};
  // The table follows the order of the Kind values; a kind beyond it prints nothing.
  if (m_kind < sizeof kNames / sizeof kNames[0]) std::fputs(kNames[m_kind], stdout);
}

void CPathPart::Attach(CPathPart* part) { AddChild(CKey(m_name), part); }

CPathPart* CPathPart::Child() const noexcept {
  return m_children.empty() ? nullptr : static_cast<CPathPart*>(m_children.begin()->second);
}

// ---- CPath: parsing ---------------------------------------------------------------

CPath::CPath(const char16_t* path) : m_text(path != nullptr ? path : u"") { Parse(); }

CPath::~CPath() { FreeParts(); }

// Deleting the root frees the whole chain. m_current points into that chain and has to be cleared
// with it.
void CPath::FreeParts() noexcept {
  delete m_rootPart;
  m_rootPart = nullptr;
  m_current = nullptr;
}

// m_folder keeps its separators, so "/x" has the folder "/" and counts as absolute.
bool CPath::IsAbsolute() const noexcept { return !m_folder.empty() && IsSeparator(m_folder[0]); }

// Expects all fields to be empty, as they are in the constructor. m_storages is only appended to,
// so a second run would double its content.
void CPath::Parse() {
  m_kind = 0;
  std::u16string_view rest(m_text);
  if (rest.empty()) {
    m_kind = kPathPlain | kPathStorage;
    return;
  }
  if (rest[0] == u'*') {
    m_root = u"*";
    // A memory name takes the stream fields: "*mem.dat" gives stream name "mem", extension ".dat"
    // and the stream flag, while "*" alone is a storage.
    SplitStorageTail(rest.substr(1));
    m_kind = kPathMemory | (m_streamName.empty() && m_streamExtension.empty() ? kPathStorage : kPathStream);
    return;
  }
  if (rest[0] == u'?') {
    m_root = u"?";
    m_number = ReadNumber(rest.substr(1));
    // The kind stays 0 here, so both NamesStream and NamesStorage answer false.
    return;
  }
  if (rest[0] == u'|') {
    m_root = u"|";
    // The marker must go before the search for a bar below, which would otherwise find it and take
    // the file part as empty.
    rest.remove_prefix(1);
  }
  // A name that is only an extension (".profile") still names a file: the test is
  // on the whole last name, not on the part before its dot.
  const size_t bar = rest.find(u'|');
  SplitFilePart(rest.substr(0, bar));
  if (bar != std::u16string_view::npos) {
    // The tail still starts with its bar, so m_storages does too. "/a/x|s1|s2.t" gives storages
    // "|s1|", stream name "s2" and extension ".t"; the empty name before the first bar is dropped
    // later by CutNames.
    SplitStorageTail(rest.substr(bar));
    m_kind = kPathCompound | (m_streamName.empty() && m_streamExtension.empty() ? kPathStorage : kPathStream);
  } else {
    m_kind = kPathPlain | (m_fileName.empty() && m_extension.empty() ? kPathStorage : kPathStream);
  }
}

// The folder keeps its trailing separator and the extension its dot, split at the last one:
// "/a/b.c.txt" gives "/a/", "b.c" and ".txt". Without a separator the whole text is the name.
void CPath::SplitFilePart(std::u16string_view file) {
  size_t nameStart = 0;
  for (size_t i = file.size(); i > 0; --i) {
    if (IsSeparator(file[i - 1])) {
      nameStart = i;
      break;
    }
  }
  m_folder.assign(file.substr(0, nameStart));
  const std::u16string_view name = file.substr(nameStart);
  const size_t dot = name.rfind(u'.');
  m_fileName.assign(name.substr(0, dot));
  if (dot != std::u16string_view::npos) m_extension.assign(name.substr(dot));
}

void CPath::SplitStorageTail(std::u16string_view tail) {
  size_t start = 0;
  for (size_t bar = tail.find(u'|'); bar != std::u16string_view::npos; bar = tail.find(u'|', start)) {
    m_storages.append(tail.substr(start, bar - start)).push_back(u'|');
    start = bar + 1;
  }
  const std::u16string_view last = tail.substr(start);
  const size_t dot = last.rfind(u'.');
  m_streamName.assign(last.substr(0, dot));
  if (dot != std::u16string_view::npos) m_streamExtension.assign(last.substr(dot));
}

// ---- CPath: full path ---------------------------------------------------------------

void CPath::GetFullPath(std::u16string& out) {
  if (m_root == u"*" || m_root == u"?") {
    out = m_text;
    return;
  }
  // Only the file part is made absolute. The root marker is taken off for that and put back in the
  // result.
  const std::u16string_view body = std::u16string_view(m_text).substr(m_root.size());
  const size_t bar = body.find(u'|');
  const std::u16string_view file = body.substr(0, bar);
  std::u16string full;
  std::u16string result = m_root;
  if (vek::platform::full_path(file, full)) {
    result += full;
    if (bar != std::u16string_view::npos) result.append(body.substr(bar));
  } else {
    result.append(body);
  }
  m_text = result;
  out = std::move(result);
}

// ---- CPath: part chain --------------------------------------------------------------

void CPath::AddPart(std::u16string name, uint32_t kind) {
  CPathPart* part = new CPathPart(std::move(name), kind);
  // Attach deletes a child that is already there. After a climb this discards the branch that was
  // left: in "a/../b/" the part "a" goes when "b" is attached.
  m_current->Attach(part);
  m_current = part;
}

void CPath::WalkName(std::u16string name, uint32_t kind) {
  if (name == u".") return;
  if (name == u"..") {
    const uint32_t at = m_current->PartKind();
    if (at == CPathPart::kDrive) return;  // ".." at the file-system root stays there
    // At the root of a relative path, or below another "..", there is nothing to cancel, so the
    // ".." is kept as a part: "a/../../b/" becomes "../b/".
    if (at != CPathPart::kRoot && m_current->Name() != u"..") {
      m_current = m_current->Parent();
      return;
    }
  }
  AddPart(std::move(name), kind);
}

void CPath::BuildParts() {
  FreeParts();
  m_rootPart = new CPathPart(u"/", CPathPart::kRoot);
  m_current = m_rootPart;
  // An absolute path gets a drive part with an empty name. "/a/../b/x.txt" thus becomes drive, "b"
  // and "x.txt", rendered "/b/x.txt".
  if (!m_drive.empty() || IsAbsolute()) AddPart(m_drive, CPathPart::kDrive);
  for (std::u16string& name : CutNames(m_folder, &IsSeparator)) WalkName(std::move(name), CPathPart::kFolder);
  if (!m_fileName.empty() || !m_extension.empty()) AddPart(m_fileName + m_extension, CPathPart::kFileName);
  for (std::u16string& name : CutNames(m_storages, &IsBar)) WalkName(std::move(name), CPathPart::kStorage);
  if (!m_streamName.empty() || !m_streamExtension.empty())
    AddPart(m_streamName + m_streamExtension, CPathPart::kStream);
}

std::u16string CPath::Render(const CPathPart* part) const {
  std::vector<const CPathPart*> chain;
  for (const CPathPart* p = part; p != nullptr; p = p->Parent()) {
    chain.push_back(p);
    // The walk ends at the drive when there is one, so the root part adds nothing to an absolute
    // path.
    if (p->PartKind() == CPathPart::kRoot || p->PartKind() == CPathPart::kDrive) break;
  }
  std::u16string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const CPathPart* p = *it;
    switch (p->PartKind()) {
      case CPathPart::kRoot: out += m_root; break;
      case CPathPart::kDrive: out += p->Name() + u"/"; break;
      case CPathPart::kFolder: out += p->Name() + u"/"; break;
      case CPathPart::kFileName:
        out += p->Name();
        // The bar depends on the kind of the whole path, not on whether storages follow, so m_kind
        // must be right before rendering.
        if (BackEndKind() == kPathCompound) out += u"|";
        break;
      case CPathPart::kStorage: out += p->Name() + u"|"; break;
      default: out += p->Name(); break;
    }
  }
  return out;
}

void CPath::GetPathString(std::u16string& out) {
  if (m_root == u"*") {
    out = m_text;
    return;
  }
  BuildParts();
  out = Render(m_current);
}

void CPath::GetParentPath(std::u16string& out) {
  // An existing chain is used as it stands, so after ResolveRelative the answer is the parent of
  // the resolved path. If the last part is the root, its parent is null and the result is empty.
  if (m_rootPart == nullptr) BuildParts();
  out = Render(m_current->Parent());
}

void CPath::ResolveRelative(const char16_t* relative, std::u16string& out) {
  if (m_root == u"*") {
    out = m_text;
    return;
  }
  // Every resolution starts from the chain as the path gives it.
  BuildParts();
  // A path that names a file or stream resolves from the level holding it: "/a/x.txt" with "../b"
  // starts at "a", climbs to the drive and gives "/b".
  if (NamesStream() && !NamesStorage() && m_current->Parent() != nullptr) m_current = m_current->Parent();
  const std::vector<std::u16string> names =
      CutNames(relative != nullptr ? std::u16string_view(relative) : std::u16string_view(), &IsAnyCut);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::u16string& name = names[i];
    if (name == u".") continue;
    const uint32_t at = m_current->PartKind();
    if (name == u"..") {
      if (at == CPathPart::kDrive) continue;
      if (at != CPathPart::kRoot && m_current->Name() != u"..") {
        m_current = m_current->Parent();
        continue;
      }
    }
    const bool more = i + 1 < names.size();
    uint32_t kind = CPathPart::kRoot;
    // A name's kind follows from the level it lands on and from whether more names come. With
    // "/a/x.c|s1|t" as the path, "u" lands under "s1" as the last name and becomes a stream:
    // "/a/x.c|s1|u".
    switch (at) {
      case CPathPart::kRoot:  // a relative path's root is the current folder
      case CPathPart::kDrive:
      case CPathPart::kFolder:
        kind = more ? CPathPart::kFolder : CPathPart::kFileName;
        // A last name that lands among folders is a plain file, even when the path began inside a
        // compound file. With the compound flag left on, Render would put a bar after it.
        if (!more) m_kind = (m_kind & ~kPathCompound) | kPathPlain;
        break;
      case CPathPart::kFileName:
      case CPathPart::kStorage: kind = more ? CPathPart::kStorage : CPathPart::kStream; break;
      default: break;
    }
    AddPart(name, kind);
  }
  out = Render(m_current);
}
