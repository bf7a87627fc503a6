// Loading a settings file: the whole file is read through the record-file API,
// then parsed line by line into the tree (comments, thread and module prefixes,
// setting lines with clone origins and valueless clone lines).
#include <string>
#include <string_view>
#include <vector>

#include "ILogModule.h"
#include "RmErrRec.h"
#include "StsMan/StsPersist.h"
#include "StsMan/StsRuntime.h"
#include "VekErrCodes.h"
#include "Vekfile.h"
#include "VekfileOps.h"

namespace {

constexpr const char* kSource = "StsManTree";
// Settings load lines go to this log module.
constexpr int kSettingsLog = 26;

typedef void (*LOADCALLBACK)(int kind, const char* name, const char* value);

// Reads the whole file; false when it is not readable (recorded here with the
// path), or when it cannot be opened, sized or read (the record-file API has
// recorded why).
bool ReadSettingsFile(const char* path, std::vector<char>& data) {
  if (kVekAccessU8(path, 4) != VEK_OK) {
    _kVekSetError(FILE_NOTFOUND_ERR, 0, path, 0, kSource, 739);
    return false;
  }
  VEKHANDLE file = 0;
  if (kVekOpenU8(path, 2, &file) != VEK_OK) return false;
  uint64_t size = 0;
  bool ok = kVekGetFileSize(file, &size) == VEK_OK;
  // Failures that the record-file API does not see are recorded here, so that
  // the 0 they return is never taken for a full file loaded.
  if (ok && size >= UINT32_MAX) {
    _kVekSetError(FILE_TOOLARGE_ERR, 0, path, 0, kSource, __LINE__);
    ok = false;
  }
  if (ok) {
    data.assign(static_cast<size_t>(size) + 1, 0);
    size_t done = 0;
    while (ok && done < size) {
      unsigned read = 0;
      if (kVekRead(file, data.data() + done, static_cast<unsigned>(size - done), &read) != VEK_OK) {
        ok = false;
      } else if (read == 0) {  // the file became shorter while it was read
        _kVekSetError(FILE_READ_ERR, 0, path, 0, kSource, __LINE__);
        ok = false;
      }
      done += read;
    }
  }
  if (kVekClose(file) != VEK_OK) ok = false;
  return ok;
}

// The parser over the file's bytes (NUL-terminated at end).
class CLoadParser {
 public:
  CLoadParser(CStsTreeNode* base, LOADCALLBACK callback, char* data, size_t size)
      : m_base(base), m_callback(callback), m_begin(data), m_p(data), m_end(data + size) {}

  // Parses to the end; returns the status (0, STSMN_FULLSAVEDTREE_WARN,
  // API_CRYPT_MISS_WARN or STSMN_INVALIDFILE_ERR).
  VEKERR Run(VEKERR status) {
    m_status = status;
    while (m_p < m_end && m_status != STSMN_INVALIDFILE_ERR) {
      if (!Line()) break;
    }
    return m_status;
  }

 private:
  bool AtEnd() const { return m_p >= m_end; }
  static bool LineEnd(char c) { return c == '\r' || c == '\n'; }

  // One line (or what is left of the data); false ends the parse.
  bool Line() {
    while (!AtEnd() && static_cast<signed char>(*m_p) <= 0x20) ++m_p;
    if (AtEnd()) return false;
    if (*m_p == ';') {
      while (!AtEnd() && !LineEnd(*m_p)) ++m_p;
      if (AtEnd()) return false;
      ++m_p;
      return true;
    }
    bool thread = false;
    if (*m_p == ':') {
      const int prefix = Prefix(&thread);
      if (prefix <= 0) return prefix == 0;  // -1: error or end of the parse, 0: next line
    }
    return SettingLine(thread);
  }

  bool Fail() {
    m_status = STSMN_INVALIDFILE_ERR;
    return false;
  }
  int FailPrefix() {
    Fail();
    return -1;
  }

  // A thread or module prefix at ':'. 1: a setting line follows on this line; 0:
  // the prefix stands alone (go on with the next line); -1: the parse ends (an
  // error is in m_status when there was one).
  int Prefix(bool* thread) {
    ++m_p;
    if (!AtEnd() && *m_p == ' ') ++m_p;
    if (m_end - m_p < 5) return FailPrefix();
    if (m_p[0] == 't' && m_p[1] == 'h' && m_p[2] == 'r') {
      *thread = true;
      m_p += 3;
      if (*m_p == '_') ++m_p;
    } else if (m_p[0] == 'm' && m_p[1] == 'o' && m_p[2] == 'd' && m_p[3] == '_') {
      m_p += 4;
    } else {
      return FailPrefix();
    }
    // The id or name ends at ':' or a blank, and at the line's end, so that a
    // module prefix may stand alone on its line.
    char* id = m_p;
    while (!AtEnd() && *m_p != ':' && *m_p != ' ' && !LineEnd(*m_p)) ++m_p;
    if (AtEnd()) return FailPrefix();
    if (m_callback != nullptr) m_callback(0, std::string(id, m_p).c_str(), nullptr);
    while (!AtEnd() && *m_p != ':' && !LineEnd(*m_p)) ++m_p;
    if (AtEnd()) {
      if (*thread) Fail();
      return -1;
    }
    if (LineEnd(*m_p)) return *thread ? FailPrefix() : 0;
    ++m_p;
    if (!AtEnd() && *m_p == ' ') ++m_p;
    return 1;
  }

  // end, or one before it when a blank stands there.
  static char* WithoutBlank(char* begin, char* end) { return end > begin && end[-1] == ' ' ? end - 1 : end; }

  // Names, origins and values end in place: their delimiters are read before the
  // terminators go in, and the parse never goes back.
  bool SettingLine(bool thread) {
    char* nameStart = m_p;
    while (!AtEnd() && *m_p != '=' && *m_p != '*' && *m_p != ':') ++m_p;
    if (AtEnd()) return false;  // the status stays as it is
    char* nameEnd = WithoutBlank(nameStart, m_p);
    char* originStart = nullptr;
    char* originEnd = nullptr;
    if (*m_p == ':') {
      ++m_p;
      if (!AtEnd() && *m_p == ' ') ++m_p;
      originStart = m_p;
      while (!AtEnd() && *m_p != '=' && *m_p != '*') ++m_p;
      if (AtEnd()) return Fail();
      originEnd = WithoutBlank(originStart, m_p);
    }
    const bool valueless = *m_p == '*';
    char* valueStart = m_p;
    if (!valueless) {
      const bool blankBefore = m_p > m_begin && m_p[-1] == ' ';
      ++m_p;
      if (blankBefore && !AtEnd() && *m_p == ' ') ++m_p;
      valueStart = m_p;
    }
    while (!AtEnd() && !LineEnd(*m_p)) ++m_p;
    char* valueEnd = valueless ? valueStart : m_p;
    *nameEnd = 0;
    if (originEnd != nullptr) *originEnd = 0;
    *valueEnd = 0;
    const char* name = nameStart;
    const char* origin = originStart != nullptr ? originStart : "";
    const char* value = valueStart;
    if (ILogModule* log = vek::log_module(kSettingsLog)) {
      // The value of an ENCRYPT setting stays out of the log, whatever form the
      // file holds it in (a hand-typed one is the secret itself).
      const bool secret = !thread && vek::sts::IsEncryptedSetting(m_base, name);
      log->Print(6, kSource, 883, "sts load: %s : %s = %.100s", origin, name, secret ? "(encrypted)" : value);
    }
    if (thread) {
      if (m_callback != nullptr) m_callback(1, name, value);
      return true;
    }
    if (vek::sts::ApplyLoaded(m_base, name, origin, valueless, value, m_budget) == STSIRC_NOCRYPT) {
      m_status = API_CRYPT_MISS_WARN;
    }
    // A file whose clones would grow the tree past the budget is refused there.
    if (m_budget.exceeded) return Fail();
    return true;
  }

  CStsTreeNode* m_base;
  LOADCALLBACK m_callback;
  char* m_begin;
  char* m_p;
  char* m_end;
  VEKERR m_status = 0;
  vek::sts::CloneBudget m_budget;
};

}  // namespace

int CStsTreeNode::LoadSubtree(const char* path, void (*callback)(int kind, const char* name, const char* value)) {
  try {
    std::vector<char> data;
    if (!ReadSettingsFile(path, data)) return 0;
    const size_t size = data.size() - 1;
    const bool full = size >= 5 && std::string_view(data.data(), 5) == ";FULL";
    CLoadParser parser(this, callback, data.data(), size);
    const VEKERR status = parser.Run(full ? STSMN_FULLSAVEDTREE_WARN : 0);
    if (status == 0) return 1;
    if (status == STSMN_FULLSAVEDTREE_WARN) return 0;
    if (status == API_CRYPT_MISS_WARN) return -1;
    _kVekSetError(status, 0, nullptr, 0, kSource, 951);
    return 0;
  } catch (...) {
    return 0;
  }
}
