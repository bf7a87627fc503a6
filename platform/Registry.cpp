// The registry store: hive files of key sections and value lines, read and
// written whole under a file lock, and the table of open key handles.
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Folders.h"

namespace vek::platform {
namespace {

// These limits count bytes, not characters, so a non-ASCII letter in UTF-8 uses up two or more.
// Join applies the first two to key paths and reg_set_value applies the third to value names.
constexpr size_t kMaxComponent = 255;
constexpr size_t kMaxKeyPath = 32767;
constexpr size_t kMaxValueName = 16383;

// Folds only A to Z, without the locale, so lookups give the same answer in every process and the
// bytes of multi-byte UTF-8 characters pass through unchanged. Both lookup maps are keyed by this
// form, so a search with an unfolded name would miss.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// ---- The hive model -----------------------------------------------------------

struct RegValue {
  std::string name;
  uint32_t type;
  std::string data;
};

// The values of one key in their order, found by lower-cased name.
struct RegValues {
  // Each entry of byName is an index into list. Values are only appended or changed in place,
  // which keeps those indexes valid; code that erases from list would have to rebuild the map.
  std::vector<RegValue> list;
  std::unordered_map<std::string, size_t> byName;

  void Set(std::string_view name, uint32_t type, std::string data) {
    const std::string key = Lower(name);
    auto it = byName.find(key);
    if (it != byName.end()) {
      // An existing value keeps its position and the spelling it was first given: setting "PATH"
      // after "Path" changes type and data but still lists "Path". Enumeration indexes therefore
      // don't shift when a value is overwritten.
      list[it->second].type = type;
      list[it->second].data = std::move(data);
      return;
    }
    byName.emplace(key, list.size());
    list.push_back(RegValue{std::string(name), type, std::move(data)});
  }
};

// A key doesn't hold its subkeys; the tree exists only in the paths, so "A\B" is below "A" because
// of its prefix.
struct RegKey {
  std::string path;  // as first written, components joined by '\'
  RegValues values;
};

struct Hive {
  // The order here is the order of the sections in the file. Ensure appends missing parents before
  // their children, and byPath must hold the index of every element.
  std::vector<RegKey> keys;
  std::unordered_map<std::string, size_t> byPath;  // lower-cased path

  // The pointer points into the keys vector, so it is good only until the next Ensure that adds a
  // key, or a Remove.
  RegKey* Find(std::string_view path) {
    auto it = byPath.find(Lower(path));
    return it != byPath.end() ? &keys[it->second] : nullptr;
  }

  // The key at path, made with every missing key above it; *created tells
  // whether anything was added.
  RegKey& Ensure(std::string_view path, bool* created) {
    // Walks the path one level at a time. For "A\B" the first pass finds the separator at 1 and
    // ensures "A"; the second searches from 2, finds none, ensures the whole path and stops. An
    // empty path takes one pass and makes a key with an empty path, which stands for the hive's
    // root.
    size_t end = 0;
    for (;;) {
      end = path.find('\\', end);
      const std::string_view level = path.substr(0, end);
      const std::string lower = Lower(level);
      if (byPath.find(lower) == byPath.end()) {
        byPath.emplace(lower, keys.size());
        keys.push_back(RegKey{std::string(level), RegValues{}});
        *created = true;
      }
      if (end == std::string_view::npos) break;
      ++end;
    }
    // Looked up again at the end because push_back may have moved the elements. The reference has
    // the same short life as the pointer from Find.
    return keys[byPath.at(Lower(path))];
  }

  bool HasSubkeys(std::string_view path) const {
    // The trailing separator keeps siblings apart: with "A" the prefix is "a\", which matches
    // "a\b" but not "ab". For the root the prefix is empty, so any key with a non-empty path
    // counts.
    const std::string prefix = path.empty() ? std::string() : Lower(path) + "\\";
    for (const auto& entry : byPath) {
      if (entry.first.size() > prefix.size() && entry.first.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  void Remove(std::string_view path) {
    auto it = byPath.find(Lower(path));
    if (it == byPath.end()) return;
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(it->second));
    // Erasing shifts every later key down by one, so the stored indexes are rebuilt from scratch.
    // Removing key 1 of 3, for example, turns index 2 into index 1.
    byPath.clear();
    for (size_t i = 0; i < keys.size(); ++i) byPath.emplace(Lower(keys[i].path), i);
  }
};

// ---- The hive file form -------------------------------------------------------

constexpr char kHex[] = "0123456789abcdef";

// '\', '"' and control bytes escaped; every other byte as it is.
void PutQuoted(std::string& out, std::string_view s) {
  // Escaping control bytes keeps a value on one line, which Parse depends on as it splits at
  // newlines before it looks at quotes. A line feed becomes \x0a; bytes from 0x80 up stay as they
  // are, so UTF-8 text remains readable.
  out.push_back('"');
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20 || c == 0x7F) {
      out.append("\\x");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at p (on the opening quote); false for a malformed one.
bool GetQuoted(std::string_view line, size_t& p, std::string& out) {
  // On success p is left just past the closing quote, where the caller goes on reading. The text
  // is appended to out, so out must start empty, and after a false return it may hold part of the
  // text.
  if (p >= line.size() || line[p] != '"') return false;
  ++p;
  while (p < line.size()) {
    const char c = line[p++];
    if (c == '"') return true;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (p >= line.size()) return false;
    const char e = line[p++];
    if (e == 'x') {
      if (p + 2 > line.size() || HexDigit(line[p]) < 0 || HexDigit(line[p + 1]) < 0) return false;
      out.push_back(static_cast<char>(HexDigit(line[p]) * 16 + HexDigit(line[p + 1])));
      p += 2;
    } else {
      out.push_back(e);
    }
  }
  return false;
}

// A REG_SZ is written as text when it is one text with its terminator.
bool IsPlainText(const RegValue& v) {
  // The first NUL must also be the last byte. "ab" plus NUL qualifies, while data with no
  // terminator, an inner NUL or no bytes at all goes out as hex, so the quoted form never changes
  // the bytes on the way back.
  return v.type == kRegSz && !v.data.empty() && v.data.back() == 0 &&
         v.data.find('\0') == v.data.size() - 1;
}

// Each key gets its section even without values, otherwise empty keys would vanish on the next
// read. Paths are written unescaped: Join refuses control bytes in them, and Parse strips just the
// first and last character of a section line, so a ']' inside a name survives.
std::string Serialize(const Hive& hive) {
  std::string out = "; vantrel registry hive (UTF-8)\n";
  for (const RegKey& key : hive.keys) {
    out.append("\n[").append(key.path).append("]\n");
    for (const RegValue& v : key.values.list) {
      if (v.name.empty()) {
        out.push_back('@');
      } else {
        PutQuoted(out, v.name);
      }
      out.push_back('=');
      if (IsPlainText(v)) {
        // The terminator is left off here and put back by ParseValueLine. An empty string, stored
        // as a single NUL, is written as "".
        PutQuoted(out, std::string_view(v.data).substr(0, v.data.size() - 1));
      } else {
        out.append("hex(").append(std::to_string(v.type)).append("):");
        for (size_t i = 0; i < v.data.size(); ++i) {
          if (i > 0) out.push_back(',');
          const unsigned char c = static_cast<unsigned char>(v.data[i]);
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        }
      }
      out.push_back('\n');
    }
  }
  return out;
}

// One value line into key; a line that is not one is skipped.
void ParseValueLine(std::string_view line, RegKey& key) {
  // The line must not be empty, which Parse ensures. A value is set only once its whole line has
  // been understood, so a malformed one leaves the key as it was.
  size_t p = 0;
  std::string name;
  if (line[0] == '@') {
    p = 1;
  } else if (!GetQuoted(line, p, name)) {
    return;
  }
  if (p >= line.size() || line[p] != '=') return;
  ++p;
  if (p < line.size() && line[p] == '"') {
    std::string data;
    if (!GetQuoted(line, p, data)) return;
    data.push_back('\0');
    key.values.Set(name, kRegSz, std::move(data));
    return;
  }
  if (line.compare(p, 4, "hex(") != 0) return;
  p += 4;
  uint64_t type = 0;
  // Accumulating in 64 bits and stopping once the value passes UINT32_MAX keeps a long run of
  // digits from wrapping round to a valid type: 4294967296 is rejected instead of becoming 0.
  const size_t digits = p;
  while (p < line.size() && line[p] >= '0' && line[p] <= '9' && type <= UINT32_MAX) type = type * 10 + (line[p++] - '0');
  if (p == digits || type > UINT32_MAX || line.compare(p, 2, "):") != 0) return;
  p += 2;
  std::string data;
  // Takes two digits and then a comma or the end of the line, so "0a,ff" gives the bytes 0x0A and
  // 0xFF. With nothing after the colon the loop doesn't run and the value is stored with empty
  // data.
  while (p < line.size()) {
    if (p + 2 > line.size() || HexDigit(line[p]) < 0 || HexDigit(line[p + 1]) < 0) return;
    data.push_back(static_cast<char>(HexDigit(line[p]) * 16 + HexDigit(line[p + 1])));
    p += 2;
    if (p < line.size() && line[p++] != ',') return;
  }
  key.values.Set(name, static_cast<uint32_t>(type), std::move(data));
}

Hive Parse(std::string_view text) {
  Hive hive;
  // Points into hive.keys and is set anew at each section line, the only place where keys grow, so
  // it never outlives a reallocation. Value lines before the first section have no key and are
  // skipped.
  RegKey* current = nullptr;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[' && line.back() == ']') {
      bool created = false;
      // A section that appears twice, or in another case, leads to the same key: its values merge
      // and the later line wins.
      current = &hive.Ensure(line.substr(1, line.size() - 2), &created);
    } else if (current != nullptr && (line[0] == '@' || line[0] == '"')) {
      ParseValueLine(line, *current);
    }
  }
  return hive;
}

// ---- Hive files ---------------------------------------------------------------

enum HiveId { kUserHive = 0, kMachineHive = 1 };

// The hive's folder: the environment's when absolute, else the default one.
std::string HiveFolder(int hive) {
  // A relative folder in the variable is ignored, since it would make the hive depend on the
  // current directory.
  const char* env = std::getenv(hive == kUserHive ? "VANTREL_REGISTRY_DIR" : "VANTREL_MACHINE_REGISTRY_DIR");
  if (env != nullptr && env[0] == '/') return env;
  if (hive == kMachineHive) return "/etc/vantrel/registry";
  const std::string config = user_config_folder();
  return config.empty() ? std::string() : config + "/vantrel/registry";
}

std::string HivePath(int hive) {
  const std::string folder = HiveFolder(hive);
  // An empty result means that no folder is known for the hive. ReadHive then gives an empty hive,
  // and CHiveLock fails before anything is written.
  if (folder.empty()) return std::string();
  return folder + (hive == kUserHive ? "/user.reg" : "/machine.reg");
}

long ErrorOf(int err) {
  return err == EACCES || err == EPERM || err == EROFS ? kRegAccessDenied : kRegWriteFault;
}

// The hive as it is on disk; empty when there is no file, or one that another
// user could have written.
Hive ReadHive(int hive) {
  const std::string path = HivePath(hive);
  if (path.empty()) return Hive{};
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Hive{};
  std::string text;
  struct stat st;
  // The checks run on the open descriptor, not on the path, so they concern the very file that is
  // read even if the name is replaced meanwhile. Root is accepted as owner besides the effective
  // user, and 022 is the write permission of group and others.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0) &&
      (st.st_mode & 022) == 0) {
    char chunk[65536];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(chunk, static_cast<size_t>(n));
    }
  }
  close(fd);
  return Parse(text);
}

std::mutex g_hiveMutex;  // one writer of this process at a time; flock keeps out the others
std::atomic<uint32_t> g_tempCounter{0};

// Holds the hive's lock file for a read-change-write.
class CHiveLock {
 public:
  // Takes the process mutex first, then the file lock. The constructor can fail, so callers must
  // test Error() before reading or writing. The mutex is shared by both hives and isn't recursive:
  // a thread must not create a second lock while it holds one.
  explicit CHiveLock(int hive) : m_guard(g_hiveMutex) {
    const std::string folder = HiveFolder(hive);
    if (folder.empty() || !make_folders(folder, 0700)) {
      m_error = ErrorOf(errno);
      return;
    }
    // The lock is on a file of its own because WriteHive replaces the hive by rename. A lock on
    // the hive would stay with the old file, and a process opening the new one would not be kept
    // out.
    const std::string lock = HivePath(hive) + ".lock";
    m_fd = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
      m_error = ErrorOf(errno);
      return;
    }
    while (flock(m_fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        m_error = ErrorOf(errno);
        return;
      }
    }
    m_error = kRegOk;
  }
  ~CHiveLock() {
    if (m_fd >= 0) close(m_fd);  // closing releases the lock
  }
  CHiveLock(const CHiveLock&) = delete;
  CHiveLock& operator=(const CHiveLock&) = delete;

  long Error() const { return m_error; }

 private:
  // Declared first, so it is destroyed last: the destructor body closes the lock file before the
  // mutex lets the next thread in.
  std::lock_guard<std::mutex> m_guard;
  int m_fd = -1;
  long m_error = kRegWriteFault;
};

// Replaces the hive file atomically; the caller holds the hive's lock.
long WriteHive(int hive, const Hive& content) {
  const std::string path = HivePath(hive);
  const std::string text = Serialize(content);
  // The process id and the counter keep temporary names of different processes and threads apart.
  // The file lies in the hive's own folder because rename can't cross file systems.
  const std::string temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(++g_tempCounter);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ErrorOf(errno);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  int err = done == text.size() ? 0 : (errno != 0 ? errno : EIO);
  // The data is synced before the rename; otherwise a crash could leave the new name on a file
  // whose contents never reached the disk. Until the rename succeeds the old hive stays untouched,
  // and a failure only removes the temporary file.
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(temp.c_str());
    return ErrorOf(err);
  }
  // Syncing the folder makes the rename itself durable. Its result is ignored because the new hive
  // is already in place for every reader.
  const int dir = open(HiveFolder(hive).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return kRegOk;
}

// ---- Handles ------------------------------------------------------------------

struct Handle {
  int hive;
  std::string path;
  RegValues view;                 // the key as opened, with this handle's changes
  std::vector<RegValue> changes;  // in the order made, written at close
};

// Guards the table, the handles in it and the next id. NewHandle takes it while OpenKey holds the
// hive lock, so code holding this mutex must never go on to take a CHiveLock, or two threads could
// deadlock.
std::mutex g_handleMutex;
std::unordered_map<uint64_t, std::unique_ptr<Handle>> g_handles;
uint64_t g_nextHandle = 0x10000;  // never reused, so a stale handle stays refused

constexpr uint64_t kRootUser = 0x80000001u;
constexpr uint64_t kRootMachine = 0x80000002u;

uint64_t IdOf(HKEY key) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)); }

// The hive and path of parent (a root or an open key); false for anything else.
bool Resolve(HKEY parent, int* hive, std::string* path) {
  const uint64_t id = IdOf(parent);
  if (id == kRootUser || id == kRootMachine) {
    *hive = id == kRootUser ? kUserHive : kMachineHive;
    path->clear();
    return true;
  }
  // Path and hive are copied out under the mutex, so the caller can go on with them even if
  // another thread closes the parent meanwhile.
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto it = g_handles.find(id);
  if (it == g_handles.end()) return false;
  *hive = it->second->hive;
  *path = it->second->path;
  return true;
}

// base joined with subkey; false for a subkey that is not a valid key name.
bool Join(const std::string& base, const char* subkey, std::string* path) {
  *path = base;
  if (subkey == nullptr || *subkey == 0) return true;
  const std::string_view s(subkey);
  size_t start = 0;
  for (;;) {
    const size_t end = s.find('\\', start);
    const std::string_view c = s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A leading, trailing or doubled '\' gives an empty component and is refused here: "A\\B" with
    // two separators splits into "A", "" and "B".
    if (c.empty() || c.size() > kMaxComponent) return false;
    for (char ch : c) {
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return false;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The separator is added only below a non-empty base, so "B" under a root becomes "B" and under
  // "A" becomes "A\B".
  if (!path->empty()) path->push_back('\\');
  path->append(s);
  return path->size() <= kMaxKeyPath;
}

HKEY NewHandle(int hive, std::string path, const RegValues& values) {
  auto handle = std::make_unique<Handle>(Handle{hive, std::move(path), values, {}});
  std::lock_guard<std::mutex> lock(g_handleMutex);
  const uint64_t id = g_nextHandle++;
  g_handles.emplace(id, std::move(handle));
  // The pointer is only the table id in disguise. It must never be dereferenced, and IdOf turns it
  // back into the number.
  return reinterpret_cast<HKEY>(static_cast<uintptr_t>(id));
}

long OpenKey(HKEY parent, const char* subkey, HKEY* key, bool create) {
  if (key == nullptr) return kRegInvalidParameter;
  *key = nullptr;
  int hive;
  std::string base;
  if (!Resolve(parent, &hive, &base)) return kRegInvalidHandle;
  std::string path;
  if (!Join(base, subkey, &path)) return kRegInvalidParameter;
  try {
    if (!create) {
      // Reading without the lock is enough here: hives are replaced by rename, so an open gets
      // either the old file or the new one in full, never a half-written mix.
      Hive content = ReadHive(hive);
      RegKey* found = content.Find(path);
      if (found != nullptr) {
        *key = NewHandle(hive, found->path, found->values);
      } else if (path.empty()) {  // the root of a hive always exists
        *key = NewHandle(hive, path, RegValues{});
      } else {
        return kRegNotFound;
      }
      return kRegOk;
    }
    CHiveLock lock(hive);
    if (lock.Error() != kRegOk) return lock.Error();
    Hive content = ReadHive(hive);
    bool created = false;
    RegKey& found = content.Ensure(path, &created);
    const std::string given = found.path;
    const RegValues values = found.values;
    // A key that already exists costs no write, though the lock must still be obtained. A new key
    // is on disk before its handle is returned, unlike values, which wait for the close.
    if (created) {
      if (const long rc = WriteHive(hive, content); rc != kRegOk) return rc;
    }
    *key = NewHandle(hive, given, values);
    return kRegOk;
  } catch (const std::bad_alloc&) {
    return kRegWriteFault;
  }
}

}  // namespace

long reg_create_key(HKEY parent, const char* subkey, HKEY* key) { return OpenKey(parent, subkey, key, true); }

long reg_open_key(HKEY parent, const char* subkey, HKEY* key) { return OpenKey(parent, subkey, key, false); }

long reg_delete_key(HKEY parent, const char* subkey) {
  int hive;
  std::string base;
  if (!Resolve(parent, &hive, &base)) return kRegInvalidHandle;
  std::string path;
  // An empty subkey would name the parent itself, so it is refused; this also keeps a hive's root
  // from being deleted.
  if (subkey == nullptr || *subkey == 0 || !Join(base, subkey, &path)) return kRegInvalidParameter;
  try {
    CHiveLock lock(hive);
    if (lock.Error() != kRegOk) return lock.Error();
    Hive content = ReadHive(hive);
    if (content.Find(path) == nullptr) return kRegNotFound;
    // Removing a key that has subkeys would leave paths whose parent is missing, a state Ensure
    // otherwise prevents.
    if (content.HasSubkeys(path)) return kRegAccessDenied;
    content.Remove(path);
    return WriteHive(hive, content);
  } catch (const std::bad_alloc&) {
    return kRegWriteFault;
  }
}

long reg_set_value(HKEY key, const char* name, uint32_t type, const void* data, uint32_t size) {
  if (name == nullptr) name = "";
  if (std::strlen(name) > kMaxValueName || (data == nullptr && size != 0)) return kRegInvalidParameter;
  try {
    std::string bytes(static_cast<const char*>(data), data != nullptr ? size : 0);
    std::lock_guard<std::mutex> lock(g_handleMutex);
    auto it = g_handles.find(IdOf(key));
    if (it == g_handles.end()) return kRegInvalidHandle;
    // The change is recorded twice: in view, so that enumeration shows it at once, and in changes,
    // which is replayed at close. kRegOk therefore doesn't mean the value is on disk.
    it->second->view.Set(name, type, bytes);
    it->second->changes.push_back(RegValue{name, type, std::move(bytes)});
    return kRegOk;
  } catch (const std::bad_alloc&) {
    return kRegWriteFault;
  }
}

long reg_enum_value(HKEY key, uint32_t index, char* name, uint32_t* nameLength, uint32_t* type, void* data,
                    uint32_t* dataSize) {
  if (name == nullptr || nameLength == nullptr || (data != nullptr && dataSize == nullptr)) {
    return kRegInvalidParameter;
  }
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto it = g_handles.find(IdOf(key));
  if (it == g_handles.end()) return kRegInvalidHandle;
  const std::vector<RegValue>& list = it->second->view.list;
  if (index >= list.size()) return kRegNoMoreItems;
  const RegValue& v = list[index];
  long rc = kRegOk;
  // The buffer needs room for the NUL: "Path" takes 5 bytes, so a size of 4 gives kRegMoreData and
  // 5 back, while a size of 5 succeeds and returns 4. Name and data are judged separately, so one
  // may be copied although the other didn't fit.
  if (v.name.size() + 1 > *nameLength) {
    rc = kRegMoreData;
    *nameLength = static_cast<uint32_t>(v.name.size() + 1);
  } else {
    std::memcpy(name, v.name.c_str(), v.name.size() + 1);
    *nameLength = static_cast<uint32_t>(v.name.size());
  }
  if (type != nullptr) *type = v.type;
  if (dataSize != nullptr) {
    if (data != nullptr && v.data.size() > *dataSize) {
      rc = kRegMoreData;
    } else if (data != nullptr) {
      std::memcpy(data, v.data.data(), v.data.size());
    }
    *dataSize = static_cast<uint32_t>(v.data.size());
  }
  return rc;
}

long reg_close_key(HKEY key) {
  std::unique_ptr<Handle> handle;
  {
    // The handle leaves the table before any file work. A second close gets kRegInvalidHandle,
    // other threads can use their handles during the write, and this mutex is free again before
    // the hive lock is taken.
    std::lock_guard<std::mutex> lock(g_handleMutex);
    auto it = g_handles.find(IdOf(key));
    if (it == g_handles.end()) return kRegInvalidHandle;
    handle = std::move(it->second);
    g_handles.erase(it);
  }
  if (handle->changes.empty()) return kRegOk;
  try {
    CHiveLock lock(handle->hive);
    if (lock.Error() != kRegOk) return lock.Error();
    Hive content = ReadHive(handle->hive);
    bool created = false;
    // Ensure, not Find: if the key was deleted after this handle was opened, closing brings it
    // back, holding just the values set through this handle.
    RegKey& target = content.Ensure(handle->path, &created);
    // Only the changes are replayed, not the whole view, which may be out of date by now. They run
    // in the order made, so for a value set to "1" and then "2", "2" is stored.
    for (RegValue& v : handle->changes) target.values.Set(v.name, v.type, std::move(v.data));
    return WriteHive(handle->hive, content);
  } catch (const std::bad_alloc&) {
    return kRegWriteFault;
  }
}

}  // namespace vek::platform
