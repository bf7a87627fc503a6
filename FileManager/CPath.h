// Internal: a file-manager path taken apart. The syntax: "*name" a memory file,
// "?number" an open stream, a file path, and a file path followed by "|storage|...|
// stream" a stream (or, with an empty last segment, a storage) inside a compound
// file; a leading "|" is a root marker before a file path.
//
// Windows paths carry drive letters and UNC server names; here neither exists. A
// path beginning with a separator is absolute: its part chain holds a drive part
// with an empty name (the file-system root, rendered "/"), and ".." never climbs
// above it. '/' is written, '\' is read as a separator too.
#pragma once

#include <cstdint>
#include <string>

#include "FileManager/CFMNode.h"

// Kind flags of a path.
inline constexpr uint32_t kPathPlain = 1;       // plain files and folders
inline constexpr uint32_t kPathCompound = 2;    // inside a compound file
inline constexpr uint32_t kPathMemory = 4;      // memory file
inline constexpr uint32_t kPathKindMask = 0xF;
inline constexpr uint32_t kPathStream = 16;     // names a stream or file
inline constexpr uint32_t kPathStorage = 32;    // names a storage or folder

// One level of a path's part chain, keyed in its parent by the parent's own name,
// so a part has at most one child; the root part owns the whole chain.
class CPathPart : public CFMNode {
 public:
  enum Kind : uint32_t { kRoot = 0, kDrive = 1, kFolder = 2, kFileName = 3, kStorage = 4, kStream = 5 };

  CPathPart(std::u16string name, uint32_t kind) : m_name(std::move(name)), m_kind(kind) {}
  // Deletes every child part.
  ~CPathPart() override;

  // Prints the kind as one line ("root", "drive", "dir", "filename", "storage",
  // "stream") to standard output.
  void Print() const override;
  // Makes part this part's child; a child attached before is deleted with its own
  // children.
  virtual void Attach(CPathPart* part);

  const std::u16string& Name() const noexcept { return m_name; }
  uint32_t PartKind() const noexcept { return m_kind; }
  CPathPart* Parent() const noexcept { return static_cast<CPathPart*>(m_parent); }
  // The one child, or null.
  CPathPart* Child() const noexcept;

 private:
  std::u16string m_name;
  uint32_t m_kind;
};

class CPath {
 public:
  // Stores and parses path (null is taken as empty); no chain is built yet.
  explicit CPath(const char16_t* path);
  CPath(const CPath&) = delete;
  CPath& operator=(const CPath&) = delete;
  virtual ~CPath();

  // The absolute, normalised path (the file part of a compound path; the storages
  // and stream follow unchanged); memory and "?" paths as they are. The path text
  // becomes the result. When the current folder cannot be read the text stays.
  void GetFullPath(std::u16string& out);
  // Builds the part chain anew.
  void BuildParts();
  // Memory paths: the path text; other paths: the last part of a new chain, rendered.
  void GetPathString(std::u16string& out);
  // The parent of the last part, rendered (the chain is built when there is none).
  void GetParentPath(std::u16string& out);
  // The path that relative names when taken from this path.
  void ResolveRelative(const char16_t* relative, std::u16string& out);

  const std::u16string& Text() const noexcept { return m_text; }
  const std::u16string& Root() const noexcept { return m_root; }
  // Always empty here: kept so that split paths join back as the parts they were.
  const std::u16string& Drive() const noexcept { return m_drive; }
  const std::u16string& Folder() const noexcept { return m_folder; }
  const std::u16string& FileName() const noexcept { return m_fileName; }
  const std::u16string& Extension() const noexcept { return m_extension; }
  const std::u16string& Storages() const noexcept { return m_storages; }
  const std::u16string& StreamName() const noexcept { return m_streamName; }
  const std::u16string& StreamExtension() const noexcept { return m_streamExtension; }
  int32_t Number() const noexcept { return m_number; }
  uint32_t Kind() const noexcept { return m_kind; }
  uint32_t BackEndKind() const noexcept { return m_kind & kPathKindMask; }
  bool NamesStream() const noexcept { return (m_kind & kPathStream) != 0; }
  bool NamesStorage() const noexcept { return (m_kind & kPathStorage) != 0; }
  // The file part begins with a separator.
  bool IsAbsolute() const noexcept;

  // The chain: its root and its last built part (null until built).
  CPathPart* RootPart() const noexcept { return m_rootPart; }
  CPathPart* CurrentPart() const noexcept { return m_current; }
  // A part rendered as text.
  std::u16string Render(const CPathPart* part) const;

 private:
  void Parse();
  void SplitFilePart(std::u16string_view file);
  void SplitStorageTail(std::u16string_view tail);
  void AddPart(std::u16string name, uint32_t kind);
  // One name of a folder or storage list: "." stays, ".." climbs, others add a part.
  void WalkName(std::u16string name, uint32_t kind);
  void FreeParts() noexcept;

  std::u16string m_text;
  std::u16string m_root;
  std::u16string m_drive;
  std::u16string m_folder;
  std::u16string m_fileName;
  std::u16string m_extension;
  std::u16string m_storages;
  std::u16string m_streamName;
  std::u16string m_streamExtension;
  int32_t m_number = 0;
  uint32_t m_kind = 0;
  CPathPart* m_rootPart = nullptr;
  CPathPart* m_current = nullptr;
};
