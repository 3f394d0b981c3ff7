#ifndef QXWIRE_CODEC_STORAGE_H
#define QXWIRE_CODEC_STORAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace qxwire {

// Storage for one call's bytes (a text, a triple, UTF-16 units), held in the
// object itself when short, so that a short call allocates nothing for it;
// long storage is not zeroed, since every byte read from it is written first.
class Storage {
 public:
  static constexpr std::size_t shortRoom = 1024;
  Storage() = default;
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  // Room for size bytes, its contents not kept; size() becomes size. Out of
  // memory is not handled: the process stops, as it would for any other
  // allocation.
  std::uint8_t* reserve(std::size_t size);
  void cut(std::size_t size) { size_ = size; }
  // Gives back long storage (on the pool, so that the calling thread does
  // not return it to the system).
  void release();
  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  // Aligned for UTF-16 units as well as bytes.
  alignas(8) std::uint8_t short_[shortRoom];
  std::unique_ptr<std::uint8_t, Free> long_;
  std::uint8_t* data_ = short_;
  std::size_t size_ = 0;
};

}  // namespace qxwire

#endif
