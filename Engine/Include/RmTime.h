// Time, processor count and random numbers: a millisecond clock that never runs
// backwards with stopwatch slots, the number of processor cores, and a
// process-wide pseudo-random generator (L'Ecuyer's LFSR113) with entropy mixing,
// plus a private generator on a caller-held state.
#pragma once

#include <cstdint>

#include "VekBase.h"

extern "C" {

// Milliseconds. In counter mode (the mode at start) they count from the first
// call, from the monotonic counter, and never decrease but for the 32-bit wrap
// after about 49.7 days; in tick-count mode they are milliseconds of the
// system's monotonic clock, cut to 32 bits. Differences taken in 32 bits (as
// Elapsed does) stay right across the wrap in both modes.
VEK_API uint32_t VekGetTime(void);

// ms below 2 selects counter mode (recalibrated at the next call) and returns 1;
// any other value selects tick-count mode and returns 0.
VEK_API int VekSetTimeResol(int ms);

// Milliseconds since the previous call for the same slot (0 to 3; the first call
// gives VekGetTime() itself). Other slots return 0 and change nothing.
VEK_API uint32_t Elapsed(int slot);

// The number of processor cores the process may run on (hyper-threads of one
// core count once). 2 when memory for the query is exhausted, 3 when the query
// fails; both are traced to the memory-and-locks log module.
VEK_API int RmGetnCores(void);

// Mixes length bytes into the generator state; nothing for a length below 1.
VEK_API void rm_rand_add_entropy(const void* data, int length);

// Fills length bytes with successive outputs, four bytes each, little-endian, the
// last group cut; nothing for a length below 1.
VEK_API void rm_rand_bytes(void* buffer, int length);

// An output modulo 0x7FFFFFFE, plus 1: a seed from 1 to 0x7FFFFFFE.
VEK_API unsigned generate_private_seed(void);

// The private generator: *state becomes (*state * 48271 in 32-bit arithmetic)
// modulo 0x7FFFFFFF; returns it modulo n (unsigned), or *state - 1 for n 0. Uses
// nothing but *state.
VEK_API int private_rand_r(unsigned* state, int n);

}  // extern "C"

// The next output for n 0, else the next output modulo n (unsigned).
VEK_API int rm_rand(int n);
// a + (next output modulo (b - a + 1)), computed unsigned; when b - a + 1 wraps to
// 0 (the whole 32-bit range), a + the next output.
VEK_API int rm_rand(int a, int b);
// Uniform in [0, x): next output * x * 2^-32.
VEK_API double rm_rand(double x);
