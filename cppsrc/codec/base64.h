#ifndef QXWIRE_CODEC_BASE64_H
#define QXWIRE_CODEC_BASE64_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codec/bytes.h"

namespace qxwire {

// Decodes standard Base64 leniently: decoding stops at the first "=" or at the
// first byte outside the 64-character alphabet (zero bytes and bytes >= 0x80
// included) and ignores the rest. A final partial group yields the whole
// bytes it holds; a lone final character yields nothing. Never fails.
ByteVector base64Decode(const std::uint8_t* text, std::size_t size);
ByteVector base64Decode(std::string_view text);

}  // namespace qxwire

#endif
