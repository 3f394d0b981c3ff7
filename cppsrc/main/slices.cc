#include "main/slices.h"

#include <algorithm>
#include <cstdint>

#include "codec/ascii.h"
#include "main/hostcall.h"

namespace qxwire {
namespace {

// Texts of at least this many UTF-16 units are read in slices.
constexpr std::size_t slicedMin = std::size_t{8} << 20;

// The UTF-16 units of one slice: its write holds the calling thread for
// under a millisecond. Smaller slices would not shorten the longest stall
// of the event loop (the host's collections and the pool's own work, where
// it shares the core, take longer than that), while each further turn adds
// a hand-over to the pool and back to the time the Promise takes. The WebAssembly
// build reads the whole text in one write: its runtime runs the pool's work
// on the calling thread too, so slices would free nothing.
#if defined(__wasm__)
constexpr std::size_t sliceUnits = SIZE_MAX;
#else
constexpr std::size_t sliceUnits = std::size_t{4} << 20;
#endif

std::size_t nextSlice(const Job& job) {
  return std::min(sliceUnits, job.units - job.read);
}

// The string's units [begin, end) as a string of their own, cut by the
// slice function the job holds: Node-API reads only whole strings, so a
// slice must be one. Empty, with the failure raised, when the host fails;
// the whole text when what the function gives is not a string of that many
// units (a replacement of String.prototype.slice made before the module was
// loaded), so that the text is then read in one piece.
napi_value sliceOf(napi_env env, const Job& job, napi_value text,
                   std::size_t begin, std::size_t end) {
  napi_value slice = host::referenceValue(env, job.slice);
  if (slice == nullptr) return nullptr;
  const napi_value bounds[] = {host::makeNumber(env, double(begin)),
                               host::makeNumber(env, double(end))};
  if (bounds[0] == nullptr || bounds[1] == nullptr) return nullptr;
  napi_value piece = host::callFunction(env, text, slice, 2, bounds);
  if (piece == nullptr) return nullptr;
  std::size_t units = 0;
  if (host::typeOf(env, piece) == napi_string &&
      host::stringUnits(env, piece, &units) && units == end - begin) {
    return piece;
  }
  return host::checkPending(env) ? nullptr : text;
}

}  // namespace

bool holdText(napi_env env, napi_value value, std::size_t units, Job& job) {
  if (units < slicedMin || job.slice == nullptr) return false;
  job.units = units;
  napi_value holder = host::makeObject(env);
  if (holder == nullptr) return true;
  // An own property, defined rather than set, so that an accessor that a
  // script puts on Object.prototype neither takes the text nor answers in
  // its place when it is read back.
  napi_property_descriptor text{};
  text.utf8name = "text";
  text.value = value;
  host::defineProperties(env, holder, 1, &text);
  job.holder = host::makeReference(env, holder, 1);
  return true;
}

void prepareSlice(Job& job) {
  if (job.text.size() == 0) job.text.reserve(job.offset + job.units + 1);
  // The pages that the next slice (and the host's zero byte after it) will
  // be written to, faulted in.
  std::uint8_t* const data = job.text.data();
  const std::size_t begin = job.offset + job.read;
  const std::size_t end = begin + nextSlice(job) + 1;
  for (std::size_t i = begin; i < end; i += 4096) data[i] = 0;
  data[end - 1] = 0;
}

// The bytes equal, up to where decoding stops, those of one write of the
// whole text, which is how the methods read it: decoding stops at the first
// byte of 0x80 or above, and treats the end of the text the same way. Every
// slice before the first one outside ASCII is written whole and gives one
// byte per unit, as the whole write does. A slice that holds a character
// outside ASCII either writes its first byte of 0x80 or above, or comes
// back short, stopping at that character; the reading stops there, and
// nothing after it counts. A surrogate pair cut in two by the slices is
// written as two U+FFFD, or comes back short: the same stop.
bool writeSlice(napi_env env, Job& job) {
  napi_value holder = host::referenceValue(env, job.holder);
  napi_value text =
      holder != nullptr ? host::readProperty(env, holder, "text") : nullptr;
  std::size_t room = nextSlice(job);
  // A text of one slice is written as it is.
  napi_value piece = text == nullptr || room == job.units
                         ? text
                         : sliceOf(env, job, text, job.read, job.read + room);
  if (piece == text && text != nullptr) {
    job.read = 0;
    room = job.units;
  }
  std::uint8_t* at = job.text.data() + job.offset + job.read;
  const std::size_t written =
      piece != nullptr ? host::writeUtf8(env, piece, at, room) : 0;
  job.read += written;
  if (piece != nullptr && written == room && job.read < job.units &&
      isAscii(at, written)) {
    return true;
  }
  job.text.cut(job.offset + job.read);
  return false;
}

}  // namespace qxwire
