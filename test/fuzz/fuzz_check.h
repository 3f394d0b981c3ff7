#ifndef QXWIRE_FUZZ_CHECK_H
#define QXWIRE_FUZZ_CHECK_H

// What the fuzz targets share: a check that stops the run with a message (so
// libFuzzer saves the input as a crash), a hex dump for that message, and the
// splitting of one fuzz input into several parts.

#include <stdlib.h>  // posix_memalign

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace qxwire {
namespace fuzz {

inline std::string hexOf(const std::uint8_t* data, std::size_t size) {
  std::string out;
  char buf[4];
  const std::size_t shown = size < 64 ? size : 64;
  for (std::size_t i = 0; i < shown; ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", data[i]);
    out += buf;
  }
  if (shown < size) out += " ... (" + std::to_string(size) + " bytes)";
  return out;
}

// Any byte container: the core's ByteVector or a reference's std::vector.
template <class Bytes>
std::string hexOf(const Bytes& bytes) {
  return hexOf(bytes.data(), bytes.size());
}

// A view of bytes that lie elsewhere, for the two helpers here.
struct ByteSpan {
  const std::uint8_t* bytes;
  std::size_t count;
  const std::uint8_t* data() const { return bytes; }
  std::size_t size() const { return count; }
};

template <class A, class B>
bool sameBytes(const A& a, const B& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.data()[i] != b.data()[i]) return false;
  }
  return true;
}

// A mismatch with the oracle: printed, then abort(), which libFuzzer turns
// into a saved crash input.
[[noreturn]] inline void mismatch(const char* what, const std::string& detail) {
  std::fprintf(stderr, "MISMATCH: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// The detail is a callable that makes the message, so that passing inputs
// pay nothing for it.
template <class Detail>
void check(bool ok, const char* what, Detail&& detail) {
  if (!ok) mismatch(what, detail());
}

inline void check(bool ok, const char* what) {
  if (!ok) mismatch(what, "");
}

// Reads the next byte of a fuzz input as a parameter, 0 once it is used up.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  std::uint32_t be32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// A copy of bytes that starts `offset` bytes (0..63) past a 64-byte boundary,
// in a heap block that ends exactly where the bytes end: AddressSanitizer
// then reports a read one byte too far at every alignment. posix_memalign
// takes any size, so the block is no longer than the offset and the bytes.
class PlacedBytes {
 public:
  PlacedBytes(const std::uint8_t* data, std::size_t size, unsigned offset) : size_(size) {
    offset %= 64;
    void* block = nullptr;
    if (posix_memalign(&block, 64, offset + size + (offset + size == 0)) != 0) std::abort();
    block_ = static_cast<std::uint8_t*>(block);
    start_ = block_ + offset;
    for (std::size_t i = 0; i < size; ++i) start_[i] = data[i];
  }
  ~PlacedBytes() { std::free(block_); }
  PlacedBytes(const PlacedBytes&) = delete;
  PlacedBytes& operator=(const PlacedBytes&) = delete;
  const std::uint8_t* data() const { return start_; }
  std::uint8_t* data() { return start_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::uint8_t* block_;
  std::uint8_t* start_;
};

}  // namespace fuzz
}  // namespace qxwire

#endif
