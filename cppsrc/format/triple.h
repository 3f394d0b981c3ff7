#ifndef QXWIRE_FORMAT_TRIPLE_H
#define QXWIRE_FORMAT_TRIPLE_H

#include <string_view>

#include "codec/bytes.h"

namespace qxwire {

// The length-prefixed triple: each string's bytes preceded by their count as a
// big-endian 32-bit word, written in the order a1, a0, a2.
ByteVector buildTriple(std::string_view a0, std::string_view a1,
                       std::string_view a2);

}  // namespace qxwire

#endif
