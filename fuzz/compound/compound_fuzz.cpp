// libFuzzer target for the compound-file parser: every input is opened read-only
// and read/write, walked, read in full, changed a little and flushed. Hostile
// input must give an error or a usable file, never a crash, a hang or a leak.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/compound/Compound.h"
#include "platform/compound/Docfile.h"
#include "platform/compound/StgError.h"
#include "platform/compound/Storage.h"

namespace cfb = vek::platform::cfb;

namespace {

// The input is copied into an anonymous memory file, opened as a compound file and walked from the
// root storage down, first read-only and then read/write. In write mode Walk also resizes,
// overwrites and deletes streams, adds one per storage and commits. A CStgError counts as a normal
// outcome and ends the run quietly.
constexpr uint32_t kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;

void Walk(IStorage* storage, bool write, int depth) {
  // Bounds the recursion, the root being depth 0, so storages that lead back to themselves still
  // come to an end.
  if (depth > 32) return;
  IEnumSTATSTG* e = nullptr;
  if (storage->EnumElements(&e) != S_OK) return;
  STATSTG st;
  uint32_t fetched = 0;
  while (e->Next(1, &st, &fetched) == S_OK && fetched == 1) {
    if (st.type == STGTY_STORAGE) {
      IStorage* sub = nullptr;
      if (storage->OpenStorage(st.pwcsName, write ? kRW : kRO, &sub) == S_OK) {
        Walk(sub, write, depth + 1);
        sub->Release();
      }
    } else {
      IStream* s = nullptr;
      if (storage->OpenStream(st.pwcsName, write ? kRW : kRO, &s) == S_OK) {
        uint8_t buf[4096];
        uint32_t got = 0;
        while (s->Read(buf, sizeof buf, &got) == S_OK && got > 0) {
        }
        if (write) {
          // Moves sizes both ways around a balance point of about 6000 bytes: 300 becomes 4100,
          // while 9000 becomes 7000.
          s->SetSize(st.cbSize / 3 + 4000);
          s->Write(buf, 600, nullptr);
        }
        s->Release();
      }
      // Deletes streams whose enumerated size was odd, after their release and while the
      // enumeration is still running, so later Next calls meet a changed directory.
      if (write && (st.cbSize & 1)) storage->DestroyElement(st.pwcsName);
    }
    // The name that Next returned belongs to the caller and is needed until here, for opening and
    // deleting.
    vek::platform::task_mem_free(st.pwcsName);
  }
  e->Release();
  if (write) {
    IStream* s = nullptr;
    // STGM_CREATE replaces an "fz" that the input may already contain.
    if (storage->CreateStream(u"fz", kRW | STGM_CREATE, &s) == S_OK) {
      uint8_t buf[5000] = {1, 2, 3};
      s->Write(buf, sizeof buf, nullptr);
      s->Release();
    }
    storage->Commit(STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE);
  }
}

void Run(const uint8_t* data, size_t size, bool write) {
  const int fd = memfd_create("compound-fuzz", MFD_CLOEXEC);
  if (fd < 0) return;
  // write() may take part of the data, so the loop goes on from the bytes done. On failure the
  // descriptor is closed here, since nothing has adopted it yet.
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) {
      close(fd);
      return;
    }
    done += static_cast<size_t>(n);
  }
  try {
    auto doc = std::make_shared<cfb::CDocfile>(cfb::CDiskFile::Adopt(fd), write);
    IStorage* root = cfb::make_root_storage(std::move(doc), write ? kRW : kRO);
    Walk(root, write, 0);
    root->Release();
  } catch (const cfb::CStgError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run(data, size, false);
  Run(data, size, true);
  return 0;
}
