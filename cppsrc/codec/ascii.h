#ifndef QXWIRE_CODEC_ASCII_H
#define QXWIRE_CODEC_ASCII_H

#include <cstddef>
#include <cstdint>

#include "codec/arch.h"

namespace qxwire {

// True when every byte is below 0x80: the UTF-8 encoding of a text in which
// each UTF-16 unit is one ASCII character.
bool isAscii(const std::uint8_t* bytes, std::size_t size);

// Moves size bytes one place up, from bytes to bytes + 1 (as memmove does),
// and tells whether every one of them is below 0x80: one pass over them,
// where a move and then a scan would make two.
bool moveUpAscii(std::uint8_t* bytes, std::size_t size);

// Both run the routine below that suits this processor, chosen once
// (dispatch.cc). The plain ones are the reference the others are tested
// against.
bool isAsciiPortable(const std::uint8_t* bytes, std::size_t size);
bool moveUpAsciiPortable(std::uint8_t* bytes, std::size_t size);

#if QXWIRE_X86_SIMD
// 128 bytes a step in AVX2 registers. Only where cpuHasAvx2() is true.
bool isAsciiAvx2(const std::uint8_t* bytes, std::size_t size);
bool moveUpAsciiAvx2(std::uint8_t* bytes, std::size_t size);
#endif

}  // namespace qxwire

#endif
