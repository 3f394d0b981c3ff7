#include "token/generator.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qxwire {
namespace {

struct SeedCase {
  std::uint32_t seed;
  std::vector<std::uint32_t> outputs;  // the first outputs after seeding
};

TEST(GeneratorTest, KnownOutputsAfterSeeding) {
  const SeedCase cases[] = {
      {0, {38, 7719, 21238}},
      {1, {41}},
      {2, {45}},
      {1552000000, {17969}},
      // The seed a failed clock reading (-1) gives.
      {0xFFFFFFFFu, {35}},
  };
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(c.seed);
    seedGenerator(c.seed);
    for (std::size_t i = 0; i < c.outputs.size(); ++i) {
      EXPECT_EQ(nextRandom(), c.outputs[i]) << "output " << i;
    }
  }
}

TEST(GeneratorTest, ReseedingRestartsTheSequence) {
  seedGenerator(0);
  for (int i = 0; i < 10; ++i) nextRandom();
  seedGenerator(0);
  EXPECT_EQ(nextRandom(), 38u);
  EXPECT_EQ(nextRandom(), 7719u);
}

TEST(GeneratorTest, OutputsStayBelow32768) {
  // Seeds whose states have bit 31 set, and a long run from each, so that a
  // mask that lets bit 31 through would show.
  const std::uint32_t seeds[] = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu,
                                 1552000000};
  for (const std::uint32_t seed : seeds) {
    SCOPED_TRACE(seed);
    seedGenerator(seed);
    bool sawHighHalf = false;
    for (int i = 0; i < 100000; ++i) {
      const std::uint32_t v = nextRandom();
      ASSERT_LT(v, 32768u) << "step " << i;
      sawHighHalf = sawHighHalf || v >= 16384;
    }
    // Bit 30 of the state (the top output bit) does get through.
    EXPECT_TRUE(sawHighHalf);
  }
}

TEST(GeneratorTest, EachThreadHasItsOwnState) {
  seedGenerator(0);
  ASSERT_EQ(nextRandom(), 38u);

  std::uint32_t otherFirst = 0;
  std::uint32_t otherSecond = 0;
  std::thread other([&] {
    seedGenerator(1552000000);
    otherFirst = nextRandom();
    otherSecond = nextRandom();
  });
  other.join();

  // The other thread's seeding and draws left this thread's sequence alone...
  EXPECT_EQ(nextRandom(), 7719u);
  EXPECT_EQ(nextRandom(), 21238u);
  // ...and its own sequence was not disturbed by this thread's state.
  EXPECT_EQ(otherFirst, 17969u);
  EXPECT_EQ(otherSecond, 31062u);
}

TEST(GeneratorTest, ClockAgreesWithSystemClock) {
  const std::int64_t seconds = clockSeconds();
  const std::int64_t reference =
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  ASSERT_NE(seconds, -1);
  EXPECT_LE(seconds, reference);
  EXPECT_GE(seconds, reference - 2);
}

TEST(GeneratorTest, TimeSeededDrawIsFirstOutputForCurrentSecond) {
  // Retry until the clock did not move during the draw, so that the second
  // that seeded it is known.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::int64_t before = clockSeconds();
    const std::uint32_t drawn = timeSeededDraw();
    const std::uint32_t again = timeSeededDraw();
    const std::int64_t after = clockSeconds();
    if (before != after) continue;

    seedGenerator(static_cast<std::uint32_t>(before));
    EXPECT_EQ(drawn, nextRandom());
    // Reseeded every time: a second draw in the same second is the same.
    EXPECT_EQ(again, drawn);
    return;
  }
  FAIL() << "the clock moved during every attempt";
}

}  // namespace
}  // namespace qxwire
