#ifndef QXWIRE_CODEC_STORAGE_H
#define QXWIRE_CODEC_STORAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace qxwire {

// Storage for one call's bytes (a text, a triple, UTF-16 units), held in the
// object itself when short, so that a short call allocates nothing for it;
// long storage is not zeroed, since every byte read from it is written first.
// One block of long storage, of up to keptRoom bytes, is kept for the process
// once a call is done with it, and taken by the next call it fits: a call of
// a few kilobytes would otherwise pay the allocator twice, about as much as
// decoding its text.
class Storage {
 public:
  static constexpr std::size_t shortRoom = 1024;
  static constexpr std::size_t keptRoom = std::size_t{256} << 10;
  Storage() = default;
  ~Storage() { release(); }
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  // Room for size bytes, its contents not kept; size() becomes size. Out of
  // memory is not handled: the process stops, as it would for any other
  // allocation.
  std::uint8_t* reserve(std::size_t size);
  void cut(std::size_t size) { size_ = size; }
  // Gives back long storage (on the pool, so that the calling thread does
  // not return it to the system), or keeps it for the next call.
  void release();
  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  // Aligned for UTF-16 units as well as bytes.
  alignas(8) std::uint8_t short_[shortRoom];
  std::uint8_t* long_ = nullptr;
  std::size_t room_ = 0;  // of long_
  std::uint8_t* data_ = short_;
  std::size_t size_ = 0;
};

}  // namespace qxwire

#endif
