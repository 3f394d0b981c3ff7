#include "codec/storage.h"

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

}  // namespace

std::uint8_t* Storage::reserve(std::size_t size) {
  if (size > shortRoom) {
    long_.reset(static_cast<std::uint8_t*>(std::malloc(size)));
    if (long_ == nullptr) std::abort();
    preferHugePages(long_.get(), size);
    data_ = long_.get();
  }
  size_ = size;
  return data_;
}

void Storage::release() {
  long_.reset();
  data_ = short_;
  size_ = 0;
}

}  // namespace qxwire
