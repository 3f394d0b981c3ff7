// The UTF-8 encoder of UTF-16 units (utf8LengthOfUtf16, utf8FromUtf16)
// against a reference written from the rule, one code point at a time: a
// lead surrogate followed by a trail one is one character of four bytes;
// any other surrogate stands for U+FFFD; every other unit is its own
// character of one, two or three bytes. The encoding goes into a heap block
// of exactly the reference's length, so that a write past it is caught.
// Input: a first byte shifts the units from the start of their storage (so
// that the encoder's four-unit steps fall at every place); then two bytes a
// unit. The top three bits of the first byte of each pair choose its kind,
// so that runs of ASCII, of two-byte characters and surrogates, paired or
// not, are as common as arbitrary units.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/utf16.h"
#include "fuzz_check.h"

namespace {

std::vector<std::uint8_t> reference(const char16_t* units, std::size_t count) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = units[i];
    const bool lead = c >= 0xD800 && c < 0xDC00;
    if (lead && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<std::uint8_t>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
      out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
      out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<std::uint8_t>(0xF0 | (c >> 18)));
      out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// One unit of the kind that the top three bits of `kind` choose.
char16_t unitOf(std::uint8_t kind, std::uint8_t value) {
  const unsigned low = ((kind & 0x1Fu) << 8) | value;  // 13 bits
  switch (kind >> 5) {
    case 0:
    case 1:
      return static_cast<char16_t>(value & 0x7F);  // ASCII
    case 2:
      return static_cast<char16_t>(0x80 + low % 0x780);  // two bytes
    case 3:
      return static_cast<char16_t>(0xD800 + (low & 0x3FF));  // lead surrogate
    case 4:
      return static_cast<char16_t>(0xDC00 + (low & 0x3FF));  // trail surrogate
    case 5:
      return static_cast<char16_t>(0x800 + low);  // three bytes, below the surrogates
    default:
      return static_cast<char16_t>((kind << 8) | value);  // any unit
  }
}

std::string unitsHex(const char16_t* units, std::size_t count) {
  std::string out;
  char buf[8];
  for (std::size_t i = 0; i < count && i < 32; ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%04X" : " %04X", static_cast<unsigned>(units[i]));
    out += buf;
  }
  if (count > 32) out += " ... (" + std::to_string(count) + " units)";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qxwire;
  fuzz::Reader in(data, size);
  const std::size_t shift = in.byte() & 7;
  std::vector<char16_t> storage(shift);
  while (in.size() >= 2) {
    const std::uint8_t kind = in.byte();
    storage.push_back(unitOf(kind, in.byte()));
  }
  const char16_t* units = storage.data() + shift;
  const std::size_t count = storage.size() - shift;

  const std::vector<std::uint8_t> want = reference(units, count);
  const std::size_t length = utf8LengthOfUtf16(units, count);
  fuzz::check(length == want.size(), "utf8LengthOfUtf16 differs from the reference", [&] {
    return std::to_string(length) + " bytes, not " + std::to_string(want.size()) + ", for " +
           unitsHex(units, count);
  });
  // Exactly the reference's length: one byte written too many is caught.
  const std::vector<std::uint8_t> zero(want.size(), 0);
  fuzz::PlacedBytes out(zero.data(), zero.size(), static_cast<unsigned>(count));
  const std::uint8_t* end = utf8FromUtf16(units, count, out.data());
  fuzz::check(end == out.data() + want.size(), "utf8FromUtf16 ends at the wrong place", [&] {
    return std::to_string(end - out.data()) + " bytes, not " + std::to_string(want.size()) +
           ", for " + unitsHex(units, count);
  });
  fuzz::check(fuzz::sameBytes(out, want), "utf8FromUtf16 differs from the reference", [&] {
    return "units    " + unitsHex(units, count) + "\nexpected " + fuzz::hexOf(want) +
           "\ngot      " + fuzz::hexOf(out);
  });
  return 0;
}
