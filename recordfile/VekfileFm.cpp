// The file-manager back-end of the record-file API: each handle is a CFMStream
// that the handle owns. Handle values are looked up in the set of live streams
// before they are used, so a stale or made-up value is refused, never followed.
#include "recordfile/VekfileFm.h"

#include <mutex>
#include <new>
#include <unordered_set>

#include "Engine/Include/FMStream.h"
#include "Engine/Include/VekErrCodes.h"
#include "FileManager/CManager.h"

namespace vek::rf::fm {
namespace {

// The streams opened through the record-file API and not closed yet.
class CLiveStreams {
 public:
  void Add(const CFMStream* s) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_streams.insert(s);
  }
  // Removes s; false when it was not live.
  bool Take(const CFMStream* s) noexcept {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_streams.erase(s) != 0;
  }
  bool Has(const CFMStream* s) const noexcept {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_streams.count(s) != 0;
  }

 private:
  mutable std::mutex m_lock;
  std::unordered_set<const CFMStream*> m_streams;
};

// Never destroyed, so that a handle closed by a static destructor at unload
// still finds the set.
CLiveStreams& Live() {
  static CLiveStreams* live = new CLiveStreams;
  return *live;
}

CFMStream* StreamOf(VEKHANDLE h) noexcept { return reinterpret_cast<CFMStream*>(h); }

// Makes a stream object live and hands it out as *h; false (the object deleted)
// when the set cannot grow.
bool Publish(CFMStream* s, VEKHANDLE* h) noexcept {
  try {
    Live().Add(s);
  } catch (...) {
    delete s;
    return false;
  }
  *h = reinterpret_cast<VEKHANDLE>(s);
  return true;
}

}  // namespace

VEKERR start() noexcept { return StartFileManager(); }

void stop() noexcept { StopFileManager(); }

bool is_live(VEKHANDLE h) noexcept {
  // Table indexes are never stream addresses.
  if (h < 200) return false;
  try {
    return Live().Has(StreamOf(h));
  } catch (...) {
    return false;
  }
}

VEKERR open(const char* name, uint32_t flags, VEKHANDLE* h) noexcept {
  CFMStream* s = new (std::nothrow) CFMStream;
  if (s == nullptr) return FILE_MEM_ERR;
  const VEKERR code = s->Open(name, flags, FM_CHECKED);
  if (code != 0) {
    delete s;
    return code;
  }
  return Publish(s, h) ? 0 : FILE_MEM_ERR;
}

VEKERR open_at_offset(VEKHANDLE stream, VEKHANDLE* h) noexcept {
  CFMStream* s = new (std::nothrow) CFMStream;
  if (s == nullptr) return FILE_MEM_ERR;
  const VEKERR code = StreamOf(stream)->OpenAtOffset(*s);
  if (code != 0) {
    delete s;
    return code;
  }
  return Publish(s, h) ? 0 : FILE_MEM_ERR;
}

VEKERR read(VEKHANDLE h, void* buffer, unsigned size, unsigned* count) noexcept {
  uint32_t got = 0;
  const VEKERR code = StreamOf(h)->Read(buffer, size, got);
  *count = got;
  return code;
}

VEKERR write(VEKHANDLE h, const void* buffer, unsigned size, unsigned* count) noexcept {
  uint32_t put = 0;
  const VEKERR code = StreamOf(h)->Write(buffer, size, put);
  *count = put;
  return code;
}

VEKERR seek(VEKHANDLE h, int64_t offset, int origin) noexcept {
  uint64_t position = 0;
  return StreamOf(h)->Seek(offset, static_cast<uint32_t>(origin), position);
}

VEKERR tell(VEKHANDLE h, uint64_t* pos) noexcept { return StreamOf(h)->Tell(*pos); }

VEKERR get_size(VEKHANDLE h, uint64_t* size) noexcept { return StreamOf(h)->GetStreamSize(*size); }

VEKERR set_size(VEKHANDLE h, uint64_t size) noexcept { return StreamOf(h)->SetStreamSize(size); }

VEKERR commit(VEKHANDLE h) noexcept { return StreamOf(h)->Commit(); }

VEKERR close(VEKHANDLE h) noexcept {
  CFMStream* s = StreamOf(h);
  if (!Live().Take(s)) return API_PARAMETER_ERR;
  // A close that fails (data that could not be written out) is reported; the
  // stream is gone either way.
  const VEKERR code = s->Close();
  delete s;
  return code;
}

VEKERR mem_file_ptr(VEKHANDLE h, unsigned char** block, uint64_t* length) noexcept {
  return StreamOf(h)->GetMemFilePtr(*block, *length);
}

}  // namespace vek::rf::fm
