// splitFrame against a walk of the frame bytes by index (byte 0 dropped,
// 1-4 crc, 5-12 key, 13 flag, 14 on body), and the round trip: buildFrame
// lays out 0x01, zlib's CRC-32 of the body, four zero bytes, the key's bit
// pattern, the flag byte and the body, all big-endian, and splitFrame gives
// back the body and the fields as built.
// The routines that work on a frame where it lies are checked against those
// references: frameLayout gives the spans splitFrame copies, and
// completeFrame, run on 14 unwritten bytes followed by Base64 text, gives
// buildFrame's frame of the decoded text.
// Input: the whole input is split as a frame; for the round trip its first
// four bytes are the key, bit 0 of the fifth the flag, the rest the body,
// which completeFrame takes as Base64 text.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/base64.h"
#include "format/frame.h"
#include "fuzz_check.h"

namespace {

using qxwire::ByteVector;

struct Fields {
  ByteVector crc, key, compressed, body;
};

Fields referenceSplit(const std::uint8_t* frame, std::size_t size) {
  Fields f;
  for (std::size_t i = 0; i < size; ++i) {
    if (i == 0) continue;
    if (i <= 4)
      f.crc.push_back(frame[i]);
    else if (i <= 12)
      f.key.push_back(frame[i]);
    else if (i == 13)
      f.compressed.push_back(frame[i]);
    else
      f.body.push_back(frame[i]);
  }
  return f;
}

void checkFields(const qxwire::FrameFields& got, const Fields& want, const char* what) {
  using qxwire::fuzz::check;
  using qxwire::fuzz::hexOf;
  check(got.crc == want.crc, what,
        [&] { return "crc: expected " + hexOf(want.crc) + " got " + hexOf(got.crc); });
  check(got.key == want.key, what,
        [&] { return "key: expected " + hexOf(want.key) + " got " + hexOf(got.key); });
  check(got.compressed == want.compressed, what, [&] {
    return "compressed: expected " + hexOf(want.compressed) + " got " + hexOf(got.compressed);
  });
  check(got.body == want.body, what,
        [&] { return "body: expected " + hexOf(want.body) + " got " + hexOf(got.body); });
}

void pushBE32(ByteVector& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qxwire;
  const ByteVector whole(data, data + size);
  checkFields(splitFrame(whole), referenceSplit(data, size),
              "splitFrame differs from the reference");

  fuzz::Reader in(data, size);
  const std::uint32_t keyBits = in.be32();
  const bool compressed = (in.byte() & 1u) != 0;
  const ByteVector body(in.data(), in.data() + in.size());
  std::int32_t key;
  static_assert(sizeof key == sizeof keyBits, "32-bit key");
  __builtin_memcpy(&key, &keyBits, sizeof key);

  ByteVector expected{0x01};
  pushBE32(expected, static_cast<std::uint32_t>(::crc32(0, body.empty() ? Z_NULL : body.data(),
                                                        static_cast<uInt>(body.size()))));
  pushBE32(expected, 0);
  pushBE32(expected, keyBits);
  expected.push_back(compressed ? 0x67 : 0x6E);
  expected.insert(expected.end(), body.begin(), body.end());

  const ByteVector frame = buildFrame(body, key, compressed);
  fuzz::check(frame == expected, "buildFrame differs from the layout", [&] {
    return "expected " + fuzz::hexOf(expected) + "\ngot      " + fuzz::hexOf(frame);
  });

  const FrameFields back = splitFrame(frame);
  checkFields(back, referenceSplit(expected.data(), expected.size()),
              "splitFrame of a built frame");
  fuzz::check(back.body == body, "the round trip changed the body");

  const FrameLayout at = frameLayout(size);
  const auto span = [&](const FrameSpan& f) {
    return ByteVector(data + f.offset, data + f.offset + f.size);
  };
  const Fields want = referenceSplit(data, size);
  fuzz::check(at.crc.offset + at.crc.size <= size && at.key.offset + at.key.size <= size &&
                  at.compressed.offset + at.compressed.size <= size &&
                  at.body.offset + at.body.size <= size,
              "frameLayout reaches past the frame",
              [&] { return std::to_string(size) + " bytes"; });
  fuzz::check(span(at.crc) == want.crc && span(at.key) == want.key &&
                  span(at.compressed) == want.compressed && span(at.body) == want.body,
              "frameLayout differs from the reference split",
              [&] { return std::to_string(size) + " bytes"; });

  ByteVector inPlace(frameHeaderSize + body.size());
  std::copy(body.begin(), body.end(), inPlace.begin() + frameHeaderSize);
  completeFrame(inPlace, key, compressed);
  const ByteVector built = buildFrame(base64Decode(body.data(), body.size()), key, compressed);
  fuzz::check(inPlace == built, "completeFrame differs from buildFrame of the decoded text", [&] {
    return "text     " + fuzz::hexOf(body) + "\nexpected " + fuzz::hexOf(built) + "\ngot      " +
           fuzz::hexOf(inPlace);
  });

  // Straight into a result's own storage: room of exactly the predicted
  // size (a heap block of its own, so that a write past it is caught), and
  // the body after a whole head decoded from the rest of the text.
  const std::size_t unpadded = base64Unpadded(body.data(), body.size());
  const std::size_t predicted = frameHeaderSize + base64DecodedBound(unpadded);
  fuzz::check(predicted >= built.size(), "the predicted size is less than the frame's",
              [&] { return "text " + fuzz::hexOf(body); });
  ByteVector direct(predicted);
  direct.resize(writeFrame(direct.data(), body.data(), unpadded, key, compressed));
  fuzz::check(direct == built, "writeFrame differs from buildFrame of the decoded text", [&] {
    return "text     " + fuzz::hexOf(body) + "\nexpected " + fuzz::hexOf(built) + "\ngot      " +
           fuzz::hexOf(direct);
  });
  std::uint8_t head[frameHeadBytes];
  if (decodeFrameHead(body.data(), unpadded, head)) {
    const ByteVector decoded(built.begin() + frameHeaderSize, built.end());
    ByteVector joined(head, head + frameHeadBytes);
    const ByteVector rest = base64Decode(body.data() + frameHeadChars, unpadded - frameHeadChars);
    joined.insert(joined.end(), rest.begin(), rest.end());
    fuzz::check(joined == decoded, "head and rest decoded apart differ from the whole text",
                [&] { return "text " + fuzz::hexOf(body); });
  }
  return 0;
}
