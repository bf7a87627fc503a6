// POSIX implementation of the address-space walk: /proc/self/maps read with raw
// read() into stack buffers, one line at a time, gaps turned into free regions.
#include "platform/AddressSpace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vek::platform {
namespace {

// A line holds "begin-end perms offset dev inode path"; everything this walk needs
// comes before the first bytes of the path, so a longer line is cut here.
constexpr size_t kLineMax = 256;
constexpr size_t kReadChunk = 4096;
// glibc puts a page of guard below each thread stack (more when asked); a larger
// no-access mapping under a read-write one is taken for a reservation instead.
constexpr uintptr_t kMaxGuardSize = uintptr_t{1} << 20;

struct mapping {
  uintptr_t begin;
  uintptr_t end;
  char perms[4];
  uint64_t inode;
  bool main_stack;
};

bool parse_hex(const char*& s, const char* end, uintptr_t* out) {
  uintptr_t v = 0;
  const char* start = s;
  for (; s < end; ++s) {
    char c = *s;
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else {
      break;
    }
    if (v > (UINTPTR_MAX >> 4)) return false;
    v = (v << 4) | d;
  }
  *out = v;
  return s != start;
}

void skip_field(const char*& s, const char* end) {
  while (s < end && *s == ' ') ++s;
  while (s < end && *s != ' ') ++s;
}

bool parse_line(const char* s, size_t len, mapping* m) {
  const char* end = s + len;
  if (!parse_hex(s, end, &m->begin) || s >= end || *s++ != '-') return false;
  if (!parse_hex(s, end, &m->end) || s >= end || *s++ != ' ') return false;
  if (m->end <= m->begin || end - s < 4) return false;
  for (int i = 0; i < 4; ++i) m->perms[i] = *s++;
  skip_field(s, end);  // offset
  skip_field(s, end);  // device
  while (s < end && *s == ' ') ++s;
  m->inode = 0;
  for (; s < end && *s >= '0' && *s <= '9'; ++s) m->inode = m->inode * 10 + static_cast<uint64_t>(*s - '0');
  while (s < end && *s == ' ') ++s;
  static constexpr char kStack[] = "[stack]";
  size_t rest = static_cast<size_t>(end - s);
  m->main_stack = rest == sizeof(kStack) - 1;
  for (size_t i = 0; m->main_stack && i < rest; ++i) m->main_stack = s[i] == kStack[i];
  return true;
}

// Turns mappings into the gap-free region sequence. A region is held back until
// the next mapping is known, because a guard is recognised by what lies above it.
class region_emitter {
 public:
  region_emitter(uintptr_t top, region_visitor visit, void* context)
      : m_top(top), m_visit(visit), m_context(context) {}

  void feed(const mapping& m) {
    uintptr_t begin = m.begin < m_mappedEnd ? m_mappedEnd : m.begin;
    uintptr_t end = m.end < m_top ? m.end : m_top;
    // The kernel may restart a read between two lines after the map changed: a
    // line that overlaps what was already seen is clipped, or dropped.
    if (m_stopped || begin >= end) return;
    address_region r{};
    r.begin = begin;
    r.end = end;
    r.readable = m.perms[0] == 'r';
    r.writable = m.perms[1] == 'w';
    r.executable = m.perms[2] == 'x';
    r.shared = m.perms[3] == 's';
    r.anonymous = m.inode == 0;
    r.state = !r.readable && !r.writable && !r.executable && !r.shared ? region_state::reserved
                                                                       : region_state::committed;
    r.stack = m.main_stack;
    if (m_pending) {
      if (m_held.state == region_state::reserved && m_held.anonymous && m_held.end == r.begin &&
          m_held.end - m_held.begin <= kMaxGuardSize && r.readable && r.writable && !r.executable &&
          !r.shared && r.anonymous)
        m_held.stack = true;
      emit(m_held);
    }
    if (r.begin > m_mappedEnd) emit_free(m_mappedEnd, r.begin);
    m_held = r;
    m_pending = true;
    m_mappedEnd = r.end;
  }

  void finish() {
    if (m_pending) emit(m_held);
    m_pending = false;
    if (m_mappedEnd < m_top) emit_free(m_mappedEnd, m_top);
  }

 private:
  void emit(const address_region& r) {
    if (!m_stopped && !m_visit(r, m_context)) m_stopped = true;
  }
  void emit_free(uintptr_t begin, uintptr_t end) {
    address_region r{};
    r.begin = begin;
    r.end = end;
    r.state = region_state::free;
    emit(r);
  }

  uintptr_t m_top;
  region_visitor m_visit;
  void* m_context;
  uintptr_t m_mappedEnd = 0;
  address_region m_held{};
  bool m_pending = false;
  bool m_stopped = false;
};

bool visit_highest(const address_region& r, void* context) {
  // Addresses from 2^63 up belong to the kernel ([vsyscall]).
  auto* highest = static_cast<uintptr_t*>(context);
  if (r.state != region_state::free && r.end <= (uintptr_t{1} << 63) && r.end > *highest) *highest = r.end;
  return true;
}

}  // namespace

bool walk_address_space_fd(int fd, uintptr_t top, region_visitor visit, void* context) noexcept {
  region_emitter emitter(top, visit, context);
  char chunk[kReadChunk];
  char line[kLineMax];
  size_t len = 0;
  mapping m;
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      char c = chunk[i];
      if (c == '\n') {
        if (parse_line(line, len, &m)) emitter.feed(m);
        len = 0;
      } else if (len < kLineMax) {
        line[len++] = c;
      }
    }
  }
  if (len > 0 && parse_line(line, len, &m)) emitter.feed(m);
  emitter.finish();
  return true;
}

uintptr_t highest_app_address() noexcept {
  static std::atomic<uintptr_t> s_top{0};
  uintptr_t top = s_top.load(std::memory_order_relaxed);
  if (top != 0) return top;
  // The main stack sits at the top of the application space, whose size is a power
  // of two less its last page (47 bits on x86-64, 48 on most AArch64 kernels).
  uintptr_t highest = 0;
  int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    walk_address_space_fd(fd, UINTPTR_MAX, &visit_highest, &highest);
    ::close(fd);
  }
  uintptr_t space = uintptr_t{1} << 32;
  while (space < highest && space < (uintptr_t{1} << 63)) space <<= 1;
  long page = ::sysconf(_SC_PAGESIZE);
  top = space - static_cast<uintptr_t>(page > 0 ? page : 4096);
  s_top.store(top, std::memory_order_relaxed);
  return top;
}

bool walk_address_space(region_visitor visit, void* context) noexcept {
  uintptr_t top = highest_app_address();
  int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = walk_address_space_fd(fd, top, visit, context);
  ::close(fd);
  return ok;
}

}  // namespace vek::platform
