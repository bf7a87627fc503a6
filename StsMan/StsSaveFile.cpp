// Saving a subtree to a settings file through the record-file API: a header line,
// then one line per saved setting, depth first, children in key order.
#include <string>

#include "StsMan/StsPersist.h"
#include "Vekfile.h"
#include "VekErrCodes.h"

// The state of one save: the file, the lines not written yet, the shared value
// buffer and what went wrong.
struct CStsSaveWalk {
  VEKHANDLE file;
  bool full;
  std::string pending;
  std::string value;
  bool cryptMissing = false;
  bool writeFailed = false;

  static constexpr size_t kFlushAt = 64 * 1024;

  void Flush() {
    size_t done = 0;
    while (done < pending.size() && !writeFailed) {
      unsigned written = 0;
      const size_t n = pending.size() - done < UINT32_MAX ? pending.size() - done : UINT32_MAX;
      if (kVekWrite(file, pending.data() + done, static_cast<unsigned>(n), &written) != VEK_OK || written == 0) {
        writeFailed = true;
      }
      done += written;
    }
    pending.clear();
  }

  void Line(const CStsTreeNode& node, const char* tail) {
    pending.append(node.GetSymbolicName());
    if (const CStsTreeNode* origin = node.GetCloneOrigin()) pending.append(" : ").append(origin->GetSymbolicName());
    pending.append(tail);
    if (pending.size() >= kFlushAt) Flush();
  }
};

void CStsTreeNode::SaveSubtreeR(CStsSaveWalk& walk) const {
  if (vek::sts::IsSaved(*this, walk.full, true)) {
    const tagSTSIRC rc = vek::sts::ReadValueText(m_setting, walk.value);
    if (rc == STSIRC_OK) {
      walk.Line(*this, " = ");
      walk.pending.append(walk.value.c_str()).append("\r\n");
    } else if (rc == STSIRC_NOCRYPT) {
      walk.cryptMissing = true;
    }
  } else if (vek::sts::IsValuelessCloneTop(*this)) {
    walk.Line(*this, " * \r\n");
  }
  for (CStsTreeNode* child = EnumerateChildNodes(nullptr, true); child != nullptr;
       child = EnumerateChildNodes(child, true)) {
    child->SaveSubtreeR(walk);
  }
}

int CStsTreeNode::SaveSubtree(const char* path, bool full, bool append) const {
  VEKHANDLE file = 0;
  if (append) {
    const VEKERR rc = kVekOpenU8(path, 6, &file);
    if (rc == VEK_OK) {
      if (kVekSeek(file, 0, 2) != VEK_OK) {
        kVekClose(file);
        return 0;
      }
    } else if (rc != FILE_NOTFOUND_ERR && rc != FILE_OPEN_ERR) {
      return 0;
    } else if (kVekOpenU8(path, 5, &file) != VEK_OK) {
      return 0;
    }
  } else if (kVekOpenU8(path, 5, &file) != VEK_OK) {
    return 0;
  }
  bool ok = true;
  try {
    CStsSaveWalk walk{file, full, full ? ";FULL\r\n" : ";PART\r\n", std::string()};
    SaveSubtreeR(walk);
    walk.Flush();
    ok = !walk.writeFailed;
    if (kVekClose(file) != VEK_OK) ok = false;
    file = 0;
    // A file that was not written whole is no saved file.
    if (!ok) return 0;
    return walk.cryptMissing ? -1 : 1;
  } catch (...) {
    if (file != 0) kVekClose(file);
    return 0;
  }
}
