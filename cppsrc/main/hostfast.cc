#include "main/hostfast.h"

#include "main/hostcall.h"

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdint>
#endif

namespace qxwire::host {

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

bool stringUnits(napi_env env, napi_value value, std::size_t* units) {
  *units = 0;
  if (napi_get_value_string_latin1(env, value, nullptr, 0, units) !=
      napi_ok) {
    raiseFailure(env);
    *units = 0;
    return false;
  }
  return true;
}

bool writeUtf8(napi_env env, napi_value value, std::uint8_t* dest,
               std::size_t room, std::size_t* written) {
  *written = 0;
  if (napi_get_value_string_utf8(env, value, reinterpret_cast<char*>(dest),
                                 room + 1, written) != napi_ok) {
    raiseFailure(env);
    *written = 0;
    return false;
  }
  return true;
}

Base64Text::Base64Text(napi_env env, napi_value value, std::size_t offset) {
  std::size_t units = 0;
  if (!stringUnits(env, value, &units)) {
    size_ = offset;
    if (offset > shortRoom) {
      long_.resize(offset);
      data_ = long_.data();
    }
    return;
  }
  if (offset + units + 1 > shortRoom) {
    if (!haveRoom(env, offset + std::uint64_t{units} + 1)) {
      size_ = offset;
      return;
    }
    long_.resize(offset + units + 1);
    preferHugePages(long_.data(), long_.size());
    data_ = long_.data();
  }
  std::size_t written = 0;
  writeUtf8(env, value, data_ + offset, units, &written);
  size_ = offset + written;
}

napi_value newBuffer(napi_env env, std::size_t size, std::uint8_t** data) {
  napi_value result = nullptr;
  void* bytes = nullptr;
  if (napi_create_buffer(env, size, &bytes, &result) != napi_ok) {
    raiseFailure(env);
    *data = nullptr;
    return nullptr;
  }
  *data = static_cast<std::uint8_t*>(bytes);
  return result;
}

}  // namespace qxwire::host
