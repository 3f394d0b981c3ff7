#include "main/job.h"

#include <atomic>
#include <cstring>

#include "codec/base64.h"
#include "codec/crc32.h"
#include "main/hostcall.h"
#include "main/slices.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qxwire {
namespace {

// Reads the string at `value` as the methods read a Base64 text: its UTF-8
// bytes up to its UTF-16 length. That is all of them for an ASCII string;
// for any other, every byte up to the first one of 0x80 or above, where
// decoding stops, so it decodes exactly as all of them would.
void readText(napi_env env, napi_value value, Job& job, bool slices);

// Advises the system to back storage of many megabytes, not yet written,
// with huge pages where it grants them on request (Linux); else nothing.
void preferHugePages(std::uint8_t* data, std::size_t size);

// The kept block: long storage that a finished call gave back, taken by the
// next call that needs no more room than it has. A call of a few kilobytes
// would otherwise pay the allocator twice, about as much as decoding its
// text. One block for the process, of at most spareRoom bytes, exchanged
// atomically, since the Promise forms give their storage back on the pool.
// Longer storage goes back to the allocator: kept for 1 MiB bodies, it made
// their calls slower, not faster (their decode into the fresh Buffer took
// longer). While kept, the block's first bytes hold its room.
std::atomic<std::uint8_t*> spare{nullptr};

std::size_t keptRoom(const std::uint8_t* block) {
  std::size_t room = 0;
  std::memcpy(&room, block, sizeof room);
  return room;
}

}  // namespace

std::uint8_t* TextBytes::reserve(std::size_t size) {
  if (size > shortRoom && size > room_) {
    release();
    if (size <= spareRoom) {
      if (std::uint8_t* kept = spare.exchange(nullptr)) {
        if (keptRoom(kept) >= size) {
          room_ = keptRoom(kept);
          long_ = kept;
        } else {
          std::free(kept);
        }
      }
    }
    if (long_ == nullptr) {
      // Out of memory is not handled: the process stops, as it would for
      // any other allocation.
      long_ = static_cast<std::uint8_t*>(std::malloc(size));
      if (long_ == nullptr) std::abort();
      room_ = size;
      preferHugePages(long_, size);
    }
  }
  data_ = size > shortRoom ? long_ : short_;
  size_ = size;
  return data_;
}

void TextBytes::release() {
  if (long_ != nullptr && room_ <= spareRoom) {
    std::memcpy(long_, &room_, sizeof room_);
    std::free(spare.exchange(long_));
  } else {
    std::free(long_);
  }
  long_ = nullptr;
  room_ = 0;
  data_ = short_;
  size_ = 0;
}

const char* readArguments(napi_env env, const Napi::CallbackInfo& info,
                          Job& job, bool slices) {
  if (job.method == Method::parse && info.Length() < 1) {
    return "Wrong number of arguments";
  }
  // marshal's three reads are all made, in order, before anything is
  // decoded; each failure is raised as it happens and the last one is what
  // the caller sees. Its text is read behind room for the header, so that a
  // short body decodes in place into the frame.
  if (job.method == Method::marshal) job.offset = frameHeaderSize;
  readText(env, info[0], job, slices);
  if (job.method == Method::marshal) {
    job.key = host::readInt32(env, info[1]);
    job.compressed = host::readBool(env, info[2]);
  }
  return nullptr;
}

namespace {

void readText(napi_env env, napi_value value, Job& job, bool slices) {
  std::size_t units = 0;
  const std::size_t offset = job.offset;
  if (!host::stringUnits(env, value, &units) ||
      !host::haveRoom(env, offset + std::uint64_t{units} + 1)) {
    job.text.reserve(offset);
    return;
  }
  if (slices && holdText(env, value, units, job)) return;
  std::uint8_t* at = job.text.reserve(offset + units + 1);
  job.text.cut(offset + host::writeUtf8(env, value, at + offset, units));
}

}  // namespace

bool prepareResult(napi_env env, Job& job) {
  if (job.method == Method::code) return true;
  const std::uint8_t* text = job.text.data() + job.offset;
  job.unpadded = base64Unpadded(text, job.text.size() - job.offset);
  std::size_t size = base64DecodedBound(job.unpadded);
  if (job.method == Method::marshal) {
    size += frameHeaderSize;
    if (size < directBufferMin) return true;
  } else {
    // parse: the header fields come from the head, decoded apart, and the
    // body goes straight into its Buffer.
    if (size < frameHeaderSize ||
        size - frameHeaderSize < directBufferMin ||
        !decodeFrameHead(text, job.unpadded, job.head)) {
      return true;
    }
    size -= frameHeaderSize;
  }
  job.direct = host::newBuffer(env, size, &job.out);
  job.predicted = size;
  return job.direct != nullptr;
}

void runJob(Job& job) {
  std::uint8_t* const text = job.text.data();
  switch (job.method) {
    case Method::code: {
      // Decoded in place: the bytes never need more room than their text.
      const std::size_t size = base64Decode(text, job.text.size(), text);
      job.crc = crc32(text, size);
      break;
    }
    case Method::marshal:
      // A short frame is written in place: the body never overtakes its
      // text.
      job.written =
          writeFrame(job.out != nullptr ? job.out : text, text + job.offset,
                     job.unpadded, job.key, job.compressed);
      break;
    case Method::parse:
      if (job.out != nullptr) {
        job.out[0] = job.head[frameHeaderSize];
        job.written = 1 + base64DecodeFresh(text + frameHeadChars,
                                            job.unpadded - frameHeadChars,
                                            job.out + 1);
      } else {
        job.written = base64Decode(text, job.text.size(), text);
      }
      break;
  }
  if (job.method == Method::code || job.out != nullptr) job.text.release();
}

namespace {

// The Buffer a long result was decoded into, or, when the text turned out
// not to be clean, a copy of the bytes written, at their true size.
napi_value directResult(napi_env env, const Job& job) {
  if (job.direct == nullptr || job.written == job.predicted) return job.direct;
  return host::makeBuffer(env, job.out, job.written);
}

}  // namespace

napi_value makeResult(napi_env env, Job& job) {
  switch (job.method) {
    case Method::code:
      return host::makeNumber(env, job.crc);
    case Method::marshal:
      if (job.out != nullptr) return directResult(env, job);
      return host::makeBuffer(env, job.text.data(), job.written);
    case Method::parse:
      break;
  }
  napi_value result = host::makeObject(env);
  if (result == nullptr) return nullptr;
  // Each field is copied into its Buffer from where it lies: in the decoded
  // frame, or in the head when the body went straight into its Buffer.
  const bool direct = job.out != nullptr;
  const std::uint8_t* frame = direct ? job.head : job.text.data();
  const FrameLayout at = frameLayout(direct ? frameHeadBytes : job.written);
  const auto field = [&](const FrameSpan& span) {
    return host::makeBuffer(env, frame + span.offset, span.size);
  };
  host::setProperty(env, result, "crc", field(at.crc));
  host::setProperty(env, result, "key", field(at.key));
  host::setProperty(env, result, "compressed", field(at.compressed));
  host::setProperty(env, result, "body",
                    direct ? directResult(env, job) : field(at.body));
  return result;
}

namespace {

// Storage for a text of many megabytes is fresh from the system, and the
// host's write faults it in page by page. On Linux it is asked for in huge
// pages, before anything is written to it, where the system grants them on
// request: a fault per 2 MiB instead of per 4 KiB.
void preferHugePages(std::uint8_t* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
  if (size < 4 * huge) return;
  const std::uintptr_t begin =
      (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const std::uintptr_t end =
      (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
  // Advice only: the write goes ahead the same way when it is not taken.
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace
}  // namespace qxwire
