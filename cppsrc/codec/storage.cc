#include "codec/storage.h"

#include <atomic>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qxwire {
namespace {

// Storage for a text of many megabytes is fresh from the system, and the
// host's write faults it in page by page. On Linux it is asked for in huge
// pages, before anything is written to it, where the system grants them on
// request: a fault per 2 MiB instead of per 4 KiB.
void preferHugePages(std::uint8_t* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
  if (size < 4 * huge) return;
  const std::uintptr_t begin =
      (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const std::uintptr_t end =
      (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
  // Advice only: the write goes ahead the same way when it is not taken.
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

// The kept block, exchanged atomically, since the Promise forms give their
// storage back on the pool. While kept, its first bytes hold its room.
// Longer storage goes back to the allocator: kept for 1 MiB bodies, it made
// their calls slower, not faster (their decode into the fresh Buffer took
// longer).
std::atomic<std::uint8_t*> kept{nullptr};

std::size_t roomOf(const std::uint8_t* block) {
  std::size_t room = 0;
  std::memcpy(&room, block, sizeof room);
  return room;
}

}  // namespace

std::uint8_t* Storage::reserve(std::size_t size) {
  if (size > shortRoom && size > room_) {
    // A block too small for this call is no use to the next one of its
    // size either: it is freed, not kept in the place of a larger one.
    std::free(long_);
    long_ = nullptr;
    room_ = 0;
    if (size <= keptRoom) {
      if (std::uint8_t* block = kept.exchange(nullptr)) {
        if (roomOf(block) >= size) {
          long_ = block;
          room_ = roomOf(block);
        } else {
          std::free(block);
        }
      }
    }
    if (long_ == nullptr) {
      long_ = static_cast<std::uint8_t*>(std::malloc(size));
      if (long_ == nullptr) std::abort();
      room_ = size;
      preferHugePages(long_, size);
    }
  }
  data_ = size > shortRoom ? long_ : short_;
  size_ = size;
  return data_;
}

void Storage::release() {
  if (long_ != nullptr && room_ <= keptRoom) {
    std::memcpy(long_, &room_, sizeof room_);
    std::free(kept.exchange(long_));
  } else {
    std::free(long_);
  }
  long_ = nullptr;
  room_ = 0;
  data_ = short_;
  size_ = 0;
}

}  // namespace qxwire
