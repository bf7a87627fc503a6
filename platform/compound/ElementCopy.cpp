// Copies of elements within a compound file and between two files: a whole
// element as a new one, or the children of a storage merged into another.
#include <algorithm>
#include <vector>

#include "VekStorage.h"
#include "platform/compound/Storage.h"
#include "platform/compound/StgError.h"

namespace vek::platform::cfb {
namespace {

// Replaces the data of stream did of dst with that of stream sid of src.
void copy_data(CDocfile& src, uint32_t sid, CDocfile& dst, uint32_t did) {
  dst.Resize(did, 0);
  const uint64_t size = src.Entry(sid).size;
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(size, 1 << 20)));
  for (uint64_t pos = 0; pos < size;) {
    const size_t got = src.Read(sid, pos, buf.data(), buf.size());
    if (got == 0) break;
    dst.Write(did, pos, buf.data(), got);
    pos += got;
  }
}

void copy_attributes(CDocfile& src, uint32_t sid, CDocfile& dst, uint32_t did) {
  dst.Entry(did).clsid = src.Entry(sid).clsid;
  dst.Entry(did).stateBits = src.Entry(sid).stateBits;
}

std::vector<uint32_t> children_of(CDocfile& doc, uint32_t storage) {
  std::vector<uint32_t> ids;
  for (const auto& child : *doc.Entry(storage).children) ids.push_back(child.second);
  return ids;
}

// Copies the children of (src, from) into (dst, to) with the merge rules; with
// check set it only verifies that nothing to be replaced is open or belongs to
// the copied tree (srcTop), and changes nothing.
void merge(CDocfile& src, uint32_t srcTop, CDocfile& dst, uint32_t dstTop, bool check) {
  const bool sameFile = &src == &dst;
  std::vector<std::pair<uint32_t, uint32_t>> work{{srcTop, dstTop}};
  while (!work.empty()) {
    const auto [from, to] = work.back();
    work.pop_back();
    for (uint32_t sid : children_of(src, from)) {
      const CEntry& s = src.Entry(sid);
      const std::u16string name = s.name;
      const uint8_t type = s.type;
      uint32_t did = dst.Find(to, name.data(), name.size());
      const bool merges = did != kNoStream && type == kTypeStorage && dst.Entry(did).type == kTypeStorage;
      if (check) {
        if (did == kNoStream) continue;
        if (merges) {
          work.emplace_back(sid, did);
          continue;
        }
        if (dst.IsOpen(did)) fail(STG_E_ACCESSDENIED);
        if (sameFile && (dst.IsWithin(did, srcTop) || src.IsWithin(srcTop, did))) fail(STG_E_ACCESSDENIED);
        continue;
      }
      if (merges) {
        copy_attributes(src, sid, dst, did);
        work.emplace_back(sid, did);
        continue;
      }
      if (did != kNoStream && (type != kTypeStream || dst.Entry(did).type != kTypeStream)) {
        dst.Destroy(did);
        did = kNoStream;
      }
      if (did == kNoStream) did = dst.AddEntry(to, name.data(), name.size(), type);
      copy_attributes(src, sid, dst, did);
      if (type == kTypeStream) {
        copy_data(src, sid, dst, did);
      } else {
        work.emplace_back(sid, did);
      }
    }
  }
}

}  // namespace

void copy_element(CDocfile& src, uint32_t sid, CDocfile& dst, uint32_t dstStorage, const char16_t* name,
                  size_t len) {
  const uint8_t type = src.Entry(sid).type;
  const uint32_t did = dst.AddEntry(dstStorage, name, len, type);
  copy_attributes(src, sid, dst, did);
  if (type == kTypeStream) {
    copy_data(src, sid, dst, did);
  } else {
    merge(src, sid, dst, did, false);
  }
}

void merge_storage(CDocfile& src, uint32_t srcStorage, CDocfile& dst, uint32_t dstStorage) {
  merge(src, srcStorage, dst, dstStorage, true);
  merge(src, srcStorage, dst, dstStorage, false);
}

}  // namespace vek::platform::cfb
