// The process-wide pseudo-random generator, L'Ecuyer's combined Tausworthe
// generator LFSR113, with entropy mixing and seeding from the clocks; and the
// private generator on a caller's state.
//
// No lock is taken: the four words are atomic and concurrent calls may interleave
// their steps, which costs nothing but the independence of their outputs.
#include <atomic>
#include <cstring>

#include "Engine/Include/RmTime.h"
#include "runtime/RmTimeSource.h"

namespace vek {
namespace {

std::atomic<uint32_t> g_z[4] = {};
std::atomic<bool> g_seeded{false};

// The mixing step: the product wraps at 32 bits before the modulus.
inline uint32_t mix_step(uint32_t x) noexcept { return (x * 48271u) % 0x7FFFFFFFu; }

// Mixes one word into all four; every word ends at least 128, which meets the
// generator's seed conditions. Returns the last product, which the following
// bytes shift into.
uint32_t mix_word(uint32_t w) noexcept {
  uint32_t x = w;
  for (std::atomic<uint32_t>& z : g_z) {
    x = mix_step(x);
    z.store(z.load(std::memory_order_relaxed) % 0x7FFFFF81u + x + 128u, std::memory_order_relaxed);
  }
  return x;
}

void mix_bytes(const unsigned char* bytes, int length) noexcept {
  uint32_t w = 0;
  for (int i = 0; i < length; ++i) {
    w = (w << 8) + bytes[i];
    if ((i + 1) % 4 == 0 || i + 1 == length) w = mix_word(w);
  }
}

void mix_value(uint32_t value) noexcept {
  unsigned char bytes[4];
  std::memcpy(bytes, &value, sizeof bytes);  // memory order
  mix_bytes(bytes, 4);
}

void ensure_seeded() noexcept {
  if (g_seeded.load(std::memory_order_acquire)) return;
  const uint32_t seconds = time_source().wall_seconds();
  for (std::atomic<uint32_t>& z : g_z) z.store(seconds, std::memory_order_relaxed);
  mix_value(time_source().tick_count());
  mix_value(time_source().process_id());
  g_seeded.store(true, std::memory_order_release);
}

uint32_t next_output() noexcept {
  ensure_seeded();
  uint32_t z1 = g_z[0].load(std::memory_order_relaxed);
  uint32_t z2 = g_z[1].load(std::memory_order_relaxed);
  uint32_t z3 = g_z[2].load(std::memory_order_relaxed);
  uint32_t z4 = g_z[3].load(std::memory_order_relaxed);
  uint32_t b = ((z1 << 6) ^ z1) >> 13;
  z1 = ((z1 & 4294967294u) << 18) ^ b;
  b = ((z2 << 2) ^ z2) >> 27;
  z2 = ((z2 & 4294967288u) << 2) ^ b;
  b = ((z3 << 13) ^ z3) >> 21;
  z3 = ((z3 & 4294967280u) << 7) ^ b;
  b = ((z4 << 3) ^ z4) >> 12;
  z4 = ((z4 & 4294967168u) << 13) ^ b;
  g_z[0].store(z1, std::memory_order_relaxed);
  g_z[1].store(z2, std::memory_order_relaxed);
  g_z[2].store(z3, std::memory_order_relaxed);
  g_z[3].store(z4, std::memory_order_relaxed);
  return z1 ^ z2 ^ z3 ^ z4;
}

}  // namespace

RandomState random_state() noexcept {
  RandomState s{};
  for (int i = 0; i < 4; ++i) s.z[i] = g_z[i].load();
  s.seeded = g_seeded.load();
  return s;
}

void set_random_state(const RandomState& state) noexcept {
  for (int i = 0; i < 4; ++i) g_z[i].store(state.z[i]);
  g_seeded.store(state.seeded);
}

}  // namespace vek

extern "C" {

VEK_API void rm_rand_add_entropy(const void* data, int length) {
  if (length < 1 || data == nullptr) return;
  // Seeding replaces the state: it comes first, so that these bytes count.
  vek::ensure_seeded();
  vek::mix_bytes(static_cast<const unsigned char*>(data), length);
}

VEK_API void rm_rand_bytes(void* buffer, int length) {
  if (length < 1 || buffer == nullptr) return;
  auto* out = static_cast<unsigned char*>(buffer);
  for (int at = 0; at < length; at += 4) {
    const uint32_t value = vek::next_output();
    for (int k = 0; k < 4 && at + k < length; ++k) out[at + k] = static_cast<unsigned char>(value >> (8 * k));
  }
}

VEK_API unsigned generate_private_seed(void) { return vek::next_output() % 0x7FFFFFFEu + 1u; }

VEK_API int private_rand_r(unsigned* state, int n) {
  const uint32_t s = vek::mix_step(*state);
  *state = s;
  return static_cast<int>(n == 0 ? s - 1u : s % static_cast<uint32_t>(n));
}

}  // extern "C"

VEK_API int rm_rand(int n) {
  const uint32_t out = vek::next_output();
  return static_cast<int>(n == 0 ? out : out % static_cast<uint32_t>(n));
}

VEK_API int rm_rand(int a, int b) {
  const uint32_t range = static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1u;
  const uint32_t out = vek::next_output();
  return static_cast<int>(static_cast<uint32_t>(a) + (range == 0 ? out : out % range));
}

VEK_API double rm_rand(double x) { return vek::next_output() * x * 2.3283064365386963e-10; }
