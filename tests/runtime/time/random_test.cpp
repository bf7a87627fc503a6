// The process-wide generator against an independent LFSR113 (the GNU Scientific
// Library's taus113), its derived draws, seeding and entropy mixing, and the
// private generator.
#include <gsl/gsl_rng.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include "Engine/Include/RmTime.h"
#include "runtime/RmTimeSource.h"

namespace {

// GSL's taus113 keeps its four words as unsigned longs.
struct Taus113State {
  // Start() writes through this type straight into the GSL state, so its layout has to match GSL's
  // own.
  unsigned long z[4];
};

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The generator is process-wide, so its state is saved before Start() overwrites it and put
    // back in TearDown().
    m_saved = vek::random_state();
    // Fixed time, tick count and process id make seeding repeatable, so tests can work out the
    // state it should reach.
    vek::time_source().wall_seconds = [] { return uint32_t{1000}; };
    vek::time_source().tick_count = [] { return uint32_t{0x01020304}; };
    vek::time_source().process_id = [] { return uint32_t{0x0A0B0C0D}; };
    m_oracle = gsl_rng_alloc(gsl_rng_taus113);
    // LFSR113 needs its four words to be at least 2, 8, 16 and 128, which these are.
    Start({12345, 67890, 1234567, 987654321});
  }
  void TearDown() override {
    gsl_rng_free(m_oracle);
    vek::time_source() = vek::default_time_source();
    vek::set_random_state(m_saved);
  }

  // Puts the generator and the oracle into the same seeded state.
  void Start(const std::array<uint32_t, 4>& z) {
    vek::set_random_state({{z[0], z[1], z[2], z[3]}, true});
    auto* s = static_cast<Taus113State*>(gsl_rng_state(m_oracle));
    // The words are stored directly because gsl_rng_set() would derive other words from a single
    // seed.
    for (int i = 0; i < 4; ++i) s->z[i] = z[i];
  }
  uint32_t Oracle() { return static_cast<uint32_t>(gsl_rng_get(m_oracle)); }
  // With seeded false, the next draw or nonempty entropy call seeds the generator from the time
  // source first.
  static void Fresh() { vek::set_random_state({{0, 0, 0, 0}, false}); }

  gsl_rng* m_oracle = nullptr;
  vek::RandomState m_saved{};
};

TEST_F(RandomTest, OutputsAreThoseOfLfsr113) {
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(static_cast<uint32_t>(rm_rand(0)), Oracle()) << i;
}

TEST_F(RandomTest, DerivedDraws) {
  // Each call takes one output from the generator and one from the oracle, so the two stay in step
  // only while every draw is matched by an Oracle() call.
  EXPECT_EQ(rm_rand(1000), static_cast<int>(Oracle() % 1000));
  EXPECT_EQ(rm_rand(-3), static_cast<int>(Oracle() % 0xFFFFFFFDu));  // unsigned modulus
  EXPECT_EQ(rm_rand(0, -1), static_cast<int>(Oracle()));             // the whole range
  // The range holds 3 - (-3) + 1 = 7 values. A remainder of 0 gives -3 and 6 gives 3, with the
  // unsigned sum wrapping past zero.
  EXPECT_EQ(rm_rand(-3, 3), static_cast<int>(static_cast<uint32_t>(-3) + Oracle() % 7));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(rm_rand(5, 5), 5);
    // A range of one value still uses up an output. Without this call the comparison after the
    // loop would be out of step.
    Oracle();
  }
  // The last factor is 2 to the power -32, which scales a 32-bit output into [0, 1) before the
  // limit applies.
  EXPECT_EQ(rm_rand(10.0), Oracle() * 10.0 * 2.3283064365386963e-10);
  for (int i = 0; i < 1000; ++i) {
    double d = rm_rand(2.5);
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 2.5);
  }
}

TEST_F(RandomTest, SeedsAreOneToTheLargestMinusOne) {
  // The remainder runs from 0 to 0x7FFFFFFD, so adding 1 gives 1 to 0x7FFFFFFE. Zero is left out
  // because private_rand_r multiplies its state, and a zero state would stay zero.
  EXPECT_EQ(generate_private_seed(), Oracle() % 0x7FFFFFFEu + 1u);
  for (int i = 0; i < 1000; ++i) {
    unsigned s = generate_private_seed();
    EXPECT_GE(s, 1u);
    EXPECT_LE(s, 0x7FFFFFFEu);
  }
}

TEST_F(RandomTest, BytesAreOutputsInLittleEndianOrderCutAtTheEnd) {
  unsigned char buffer[8];
  // The fill value shows whether the two bytes after the requested six are left alone.
  std::memset(buffer, 0xEE, sizeof buffer);
  rm_rand_bytes(buffer, 6);
  const uint32_t a = Oracle();
  // Six bytes take two whole outputs; the upper half of the second is dropped, not kept for the
  // next call.
  const uint32_t b = Oracle();
  const unsigned char want[8] = {static_cast<unsigned char>(a),
                                 static_cast<unsigned char>(a >> 8),
                                 static_cast<unsigned char>(a >> 16),
                                 static_cast<unsigned char>(a >> 24),
                                 static_cast<unsigned char>(b),
                                 static_cast<unsigned char>(b >> 8),
                                 0xEE,
                                 0xEE};
  EXPECT_EQ(std::memcmp(buffer, want, 8), 0);
  rm_rand_bytes(buffer, 0);  // draws nothing
  rm_rand_bytes(buffer, -5);
  // Agreement here shows that the calls with length 0 and -5 used no output.
  EXPECT_EQ(static_cast<uint32_t>(rm_rand(0)), Oracle());
}

TEST_F(RandomTest, SeedingMixesTickCountAndProcessIdIntoTheTime) {
  // The state seeding should reach: all words the time, then the two values mixed.
  vek::set_random_state({{1000, 1000, 1000, 1000}, true});
  uint32_t tick = 0x01020304, pid = 0x0A0B0C0D;
  // The order counts: the tick count goes in before the process id, as in the seeding being
  // checked.
  rm_rand_add_entropy(&tick, 4);
  rm_rand_add_entropy(&pid, 4);
  const int expectedFirst = rm_rand(0);

  Fresh();
  EXPECT_EQ(rm_rand(0), expectedFirst);
  Fresh();
  unsigned char byte;
  rm_rand_bytes(&byte, 1);
  EXPECT_EQ(byte, static_cast<unsigned char>(expectedFirst));
  Fresh();
  rm_rand_add_entropy("", 0);  // nothing, not even seeding
  EXPECT_FALSE(vek::random_state().seeded);
  // The generator is still unseeded here, so this call seeds it and uses the same first output as
  // the draws above.
  EXPECT_EQ(generate_private_seed(), static_cast<uint32_t>(expectedFirst) % 0x7FFFFFFEu + 1u);
}

TEST_F(RandomTest, EntropyIsMixedDeterministicallyAndCounts) {
  const char bytes[] = "some entropy bytes";
  Fresh();
  // 18 is the length of the text without its terminator.
  rm_rand_add_entropy(bytes, 18);
  const vek::RandomState a = vek::random_state();
  Fresh();
  rm_rand_add_entropy(bytes, 18);
  const vek::RandomState b = vek::random_state();
  EXPECT_EQ(std::memcmp(a.z, b.z, sizeof a.z), 0);
  // 128 is the smallest value that meets the LFSR113 minimum for all four words, so mixing can't
  // leave a degenerate state.
  for (uint32_t z : a.z) EXPECT_GE(z, 128u);

  Fresh();
  rm_rand_add_entropy(bytes, 17);  // one byte less: another state
  EXPECT_NE(std::memcmp(vek::random_state().z, a.z, sizeof a.z), 0);

  // Entropy given before the first draw is not lost to the seeding.
  Fresh();
  const int plain = rm_rand(0);
  Fresh();
  rm_rand_add_entropy(bytes, 18);
  // If this draw seeded the generator again, it would replace the mixed state and return the plain
  // value.
  EXPECT_NE(rm_rand(0), plain);
}

// Worked by hand: the bytes shift into one word, big end first; after the fourth
// and after the last byte the word is mixed through all four state words, and the
// last product carries over into the following bytes.
TEST_F(RandomTest, EntropyMixesEachGroupOfFourBytesAndTheRest) {
  Start({1000, 2000, 3000, 4000});
  const unsigned char bytes[] = {1, 2, 3, 4, 5};
  rm_rand_add_entropy(bytes, 5);
  const vek::RandomState s = vek::random_state();
  EXPECT_EQ(s.z[0], 0x78171DEFu);
  EXPECT_EQ(s.z[1], 0x8B4827BAu);
  EXPECT_EQ(s.z[2], 0xC3FD296Eu);
  EXPECT_EQ(s.z[3], 0xDB78C24Bu);
}

TEST(PrivateRand, UsesOnlyTheCallersState) {
  unsigned state = 1;
  // The state becomes 1 * 48271, and a range of 0 returns the new state less one.
  EXPECT_EQ(private_rand_r(&state, 0), 48270);
  EXPECT_EQ(state, 48271u);
  // The product wraps at 32 bits before the modulus.
  state = 100000;
  // 100000 * 48271 is 4827100000, which wraps to 532132704, already below the modulus. Without the
  // wrap the new state would be 532132706.
  EXPECT_EQ(private_rand_r(&state, 0), 532132703);
  EXPECT_EQ(state, 532132704u);
  // With a nonzero range the result is the new state itself modulo the range, without the
  // subtraction of one.
  EXPECT_EQ(private_rand_r(&state, 10), static_cast<int>(((532132704u * 48271u) % 0x7FFFFFFFu) % 10));
  unsigned a = 77, b = 77;
  // The calls alternate between two equal states, so anything shared between them would make the
  // sequences differ.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(private_rand_r(&a, 1000), private_rand_r(&b, 1000));
}

}  // namespace
