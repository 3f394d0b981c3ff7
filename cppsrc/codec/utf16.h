#ifndef QXWIRE_CODEC_UTF16_H
#define QXWIRE_CODEC_UTF16_H

#include <cstddef>
#include <cstdint>

namespace qxwire {

// UTF-8 from the UTF-16 units of a JavaScript string, as the host's UTF-8
// write gives it: a surrogate pair becomes its four-byte character, and a
// surrogate that is not part of a pair becomes U+FFFD (EF BF BD).

// The byte count of that encoding.
std::size_t utf8LengthOfUtf16(const char16_t* units, std::size_t count);

// Writes the encoding to out, which has room for utf8LengthOfUtf16(units,
// count) bytes, and returns the end of what it wrote.
std::uint8_t* utf8FromUtf16(const char16_t* units, std::size_t count,
                            std::uint8_t* out);

}  // namespace qxwire

#endif
