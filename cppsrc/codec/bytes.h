#ifndef QXWIRE_CODEC_BYTES_H
#define QXWIRE_CODEC_BYTES_H

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace qxwire {

// std::allocator, except that value-construction without arguments leaves the
// element default-initialised. For bytes that means resize() and the sized
// constructor reserve the storage without writing it, so that a buffer about
// to be filled by a decoder or a host copy is written once, not zeroed first.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };

  UninitAllocator() noexcept = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T, class U>
bool operator==(const UninitAllocator<T>&, const UninitAllocator<U>&) noexcept {
  return true;
}
template <class T, class U>
bool operator!=(const UninitAllocator<T>&, const UninitAllocator<U>&) noexcept {
  return false;
}

// Every byte output is assembled in one of these before it is copied, in one
// piece, into a Buffer of exactly its length. ByteVector(n) and resize(n)
// leave the new bytes unwritten: fill them before reading them.
using ByteVector = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

// Writes v as four bytes, most significant first, at out[0..3].
inline void storeBE32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}

// Appends v as four bytes, most significant first. All multi-byte integers the
// module writes go through here or storeBE32; nothing is written
// little-endian.
inline void appendBE32(ByteVector& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace qxwire

#endif
