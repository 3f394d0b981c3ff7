#include "codec/storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qxwire {
namespace {

// Fills a reserved block with a pattern of its own, so that two live
// Storages handed one block show it as a changed byte.
void fill(std::uint8_t* data, std::size_t size, std::uint8_t seed) {
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
}

bool holds(const std::uint8_t* data, std::size_t size, std::uint8_t seed) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != static_cast<std::uint8_t>(seed + i * 7)) return false;
  }
  return true;
}

// The block kept between calls goes to one Storage at a time, only where it
// has the room asked for, and never stays with a Storage that gave it back.
// Sizes around the short room and the kept room, in sequences a caller
// makes: one call after another, calls that overlap (Promise forms on the
// pool), a Storage reserved again for more.
TEST(Storage, KeptBlockServesOneCallerAtATimeWithTheRoomAsked) {
  const std::size_t shortRoom = Storage::shortRoom;
  const std::size_t keptRoom = Storage::keptRoom;
  const std::vector<std::vector<std::size_t>> sequences = {
      {shortRoom + 1, shortRoom + 1, shortRoom},
      {keptRoom, 4096, keptRoom, keptRoom + 1, keptRoom},
      {4096, keptRoom, 100, 8192, 3 * keptRoom},
      {keptRoom + 1, 2 * shortRoom, 1},
  };
  for (const auto& sizes : sequences) {
    // Overlapping: every Storage of the sequence alive at once.
    std::vector<Storage> live(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      std::uint8_t* data = live[i].reserve(sizes[i]);
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(live[i].size(), sizes[i]);
      fill(data, sizes[i], static_cast<std::uint8_t>(i));
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_TRUE(holds(live[i].data(), sizes[i], static_cast<std::uint8_t>(i)))
          << "storage " << i << " of " << sizes.size() << " shares its block";
    }
    // One after another, and one Storage reserved again with more each time.
    Storage growing;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      {
        Storage once;
        fill(once.reserve(sizes[i]), sizes[i], 3);
        EXPECT_TRUE(holds(once.data(), sizes[i], 3));
      }
      const std::size_t size = sizes[i] + i;
      fill(growing.reserve(size), size, 5);
      EXPECT_TRUE(holds(growing.data(), size, 5));
    }
    growing.release();
    EXPECT_EQ(growing.size(), 0u);
  }
}

}  // namespace
}  // namespace qxwire
