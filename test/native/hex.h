#ifndef QXWIRE_TEST_HEX_H
#define QXWIRE_TEST_HEX_H

#include <cstdio>
#include <string>

#include "codec/bytes.h"

namespace qxwire {

// "01 AB FF": bytes as upper-case hex pairs, so a failing comparison shows
// exactly which byte differs.
inline std::string hex(const ByteVector& bytes) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += buf;
  }
  return out;
}

}  // namespace qxwire

#endif
