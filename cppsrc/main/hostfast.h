#ifndef QXWIRE_MAIN_HOSTFAST_H
#define QXWIRE_MAIN_HOSTFAST_H

// Host calls of the methods' fast paths: strings read without the host's
// scan for their UTF-8 length, and Buffers that a result is written into
// where it is made. They raise failures as the helpers of hostcall.h do.
//
// The UTF-16 length of a string comes from the host's Latin-1 read asked
// without a buffer, which answers from the string's length. Each UTF-16 unit
// takes at least one UTF-8 byte, so a UTF-8 write into that many bytes
// delivers the whole string when it is ASCII, and otherwise stops at a whole
// character at or after the first one outside ASCII, every byte of which is
// 0x80 or above.

#include <node_api.h>

#include <cstddef>
#include <cstdint>

#include "codec/bytes.h"

namespace qxwire::host {

// Results at least this long are decoded straight into their own Buffer;
// shorter ones are assembled first and copied, which costs less for them
// than the host's uncopied Buffer. The WebAssembly build copies every
// result: there a Buffer written in place is one more block of the
// module's memory, held until the Buffer is collected.
#if defined(__wasm__)
inline constexpr std::size_t directBufferMin = SIZE_MAX;
#else
inline constexpr std::size_t directBufferMin = 1024;
#endif

// The string's length in UTF-16 units; false, with the failure raised, for
// a non-string ("A string was expected", as the UTF-8 read reports it).
bool stringUnits(napi_env env, napi_value value, std::size_t* units);

// Writes at most `room` bytes of the string's UTF-8 encoding, whole
// characters only, to dest, which has room + 1 bytes (the host ends them
// with a zero byte). False, with the failure raised, when the write fails.
bool writeUtf8(napi_env env, napi_value value, std::uint8_t* dest,
               std::size_t room, std::size_t* written);

// Text for the Base64 decoder, after `offset` bytes left unwritten for the
// caller: the UTF-8 bytes of the string up to its UTF-16 length. That is
// all of them for an ASCII string; for any other, it holds every byte up to
// the first one of 0x80 or above, where decoding stops, and decodes exactly
// as all of them would. A non-string raises TypeError and yields just the
// offset bytes. The text is held in the object itself when it is short, so
// that a short call allocates nothing for it. data() may be written
// (decoded in place); size() counts the offset bytes and the text.
class Base64Text {
 public:
  static constexpr std::size_t shortRoom = 1024;

  Base64Text(napi_env env, napi_value value, std::size_t offset = 0);
  Base64Text(const Base64Text&) = delete;
  Base64Text& operator=(const Base64Text&) = delete;

  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t short_[shortRoom];
  ByteVector long_;
  std::uint8_t* data_ = short_;
  std::size_t size_ = 0;
};

// Advises the system to back storage of many megabytes, not yet written,
// with huge pages where it grants them on request (Linux); else nothing.
void preferHugePages(std::uint8_t* data, std::size_t size);

// A new Buffer of size bytes, not yet written, and where its bytes lie. An
// empty handle, with the failure raised, when the host cannot make one.
napi_value newBuffer(napi_env env, std::size_t size, std::uint8_t** data);

}  // namespace qxwire::host

#endif
