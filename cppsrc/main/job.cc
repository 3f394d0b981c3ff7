#include "main/job.h"

#include "codec/base64.h"
#include "codec/crc32.h"
#include "main/hostcall.h"
#include "main/slices.h"

namespace qxwire {
namespace {

// Reads the string at `value` as the methods read a Base64 text: its UTF-8
// bytes up to its UTF-16 length (host::stringUnits), which decode exactly as
// all of them would.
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

// The Buffer a long result was decoded into, or, when the text turned out
// not to be clean, a copy of the bytes written, at their true size.
napi_value directResult(napi_env env, const Job& job) {
  if (job.direct == nullptr || job.written == job.predicted) return job.direct;
  return host::makeBuffer(env, job.out, job.written);
}

}  // namespace

bool readArguments(napi_env env, const Napi::CallbackInfo& info, Job& job,
                   bool slices) {
  if (job.method == Method::parse && info.Length() < 1) {
    host::throwTypeError(env, "Wrong number of arguments");
    return false;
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
  return true;
}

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

}  // namespace qxwire
