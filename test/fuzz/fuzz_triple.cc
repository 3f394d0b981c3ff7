// buildTriple against a reader of the layout: three times a big-endian 32-bit
// count and that many bytes, in the order a1, a0, a2, and nothing after.
// TripleWriter, told an expected length for each string and fed the
// strings in the order a0, a1, a2 the way the method feeds it, must give
// buildTriple's bytes: for each string it is first asked for room for its
// expected length, which is scribbled over; when that is not the string's
// length, it is asked again for room for a length at least the string's,
// with up to four spare bytes; the string is written there and the rest of
// the room and the spare bytes are scribbled over; or, for a string that
// could not be read, it gets done(0) without room, and counts as empty.
// Input: two bytes choose where the rest is cut into a0, a1 and a2; the
// strings hold any bytes, zero bytes included. For the writer, three more
// bytes taken from the end choose each string's extra room and spare bytes,
// or none, and three before them how far each expected length lies from the
// string's length.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/triple.h"
#include "fuzz_check.h"

namespace {

// Reads one counted string at pos, or fails when the bytes run out.
bool readCounted(const qxwire::ByteVector& in, std::size_t& pos, std::string& out) {
  if (in.size() - pos < 4) return false;
  const std::size_t count = (std::size_t{in[pos]} << 24) | (std::size_t{in[pos + 1]} << 16) |
                            (std::size_t{in[pos + 2]} << 8) | std::size_t{in[pos + 3]};
  pos += 4;
  if (in.size() - pos < count) return false;
  out.assign(reinterpret_cast<const char*>(in.data() + pos), count);
  pos += count;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qxwire;
  fuzz::Reader in(data, size);
  const std::size_t cut0 = in.byte();
  const std::size_t cut1 = in.byte();
  const std::size_t n = in.size();
  const std::size_t first = cut0 % (n + 1);
  const std::size_t second = first + cut1 % (n - first + 1);
  const std::string_view rest(reinterpret_cast<const char*>(in.data()), n);
  const std::string_view a0 = rest.substr(0, first);
  const std::string_view a1 = rest.substr(first, second - first);
  const std::string_view a2 = rest.substr(second);

  const ByteVector triple = buildTriple(a0, a1, a2);
  fuzz::check(triple.size() == 12 + n, "the triple is not 12 bytes longer than its strings",
              [&] { return std::to_string(triple.size()) + " bytes for " + std::to_string(n); });
  std::size_t pos = 0;
  std::string r1, r0, r2;
  fuzz::check(
      readCounted(triple, pos, r1) && readCounted(triple, pos, r0) && readCounted(triple, pos, r2),
      "the triple does not read as three counted strings", [&] { return fuzz::hexOf(triple); });
  fuzz::check(pos == triple.size(), "bytes follow the third string",
              [&] { return fuzz::hexOf(triple); });
  fuzz::check(r1 == a1 && r0 == a0 && r2 == a2, "the strings read back differ or are out of order",
              [&] { return fuzz::hexOf(triple); });

  // Each choice byte: bit 7 set is a string that could not be read; else
  // bits 0-2 are the spare bytes (0..4) and bits 3-6 the extra room.
  const std::uint8_t choice[3] = {n > 0 ? data[size - 1] : std::uint8_t{0},
                                  n > 1 ? data[size - 2] : std::uint8_t{0},
                                  n > 2 ? data[size - 3] : std::uint8_t{0}};
  const std::string_view given[3] = {a0, a1, a2};
  std::string_view kept[3];
  // Each offset byte, as a signed number, moves the expected length from
  // the string's (not below 0).
  std::size_t expected[3];
  for (int i = 0; i < 3; ++i) {
    const int offset = n > 3 + std::size_t(i) ? static_cast<std::int8_t>(data[size - 4 - i]) : 0;
    expected[i] = offset < 0 && std::size_t(-offset) > given[i].size() ? 0 : given[i].size() + offset;
  }
  TripleWriter writer(expected[0], expected[1], expected[2]);
  std::string plan;
  for (int i = 0; i < 3; ++i) {
    if (choice[i] & 0x80) {
      writer.done(0);
      plan += " unread";
      continue;
    }
    const std::size_t spare = (choice[i] & 7u) % (TripleWriter::maxSpare + 1);
    const std::size_t length = given[i].size() + ((choice[i] >> 3) & 15u);
    std::uint8_t* room = writer.room(expected[i], spare);
    std::fill(room, room + expected[i] + spare, std::uint8_t{0x5A});
    plan += " expected " + std::to_string(expected[i]);
    if (expected[i] != given[i].size() || length != given[i].size()) room = writer.room(length, spare);
    std::copy(given[i].begin(), given[i].end(), room);
    std::fill(room + given[i].size(), room + length + spare, std::uint8_t{0xA5});
    writer.done(given[i].size());
    kept[i] = given[i];
    plan += " room " + std::to_string(length) + "+" + std::to_string(spare);
  }
  const ByteVector written = writer.take();
  const ByteVector wanted = buildTriple(kept[0], kept[1], kept[2]);
  fuzz::check(written == wanted, "TripleWriter differs from buildTriple", [&] {
    return "strings of " + std::to_string(a0.size()) + ", " + std::to_string(a1.size()) + ", " +
           std::to_string(a2.size()) + " bytes;" + plan + "\nexpected " + fuzz::hexOf(wanted) +
           "\ngot      " + fuzz::hexOf(written);
  });
  return 0;
}
