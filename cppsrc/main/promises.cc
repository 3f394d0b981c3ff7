#include "main/promises.h"

#include <napi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/base64.h"
#include "codec/bytes.h"
#include "codec/crc32.h"
#include "format/frame.h"
#include "format/triple.h"
#include "main/hostcall.h"
#include "main/hostfast.h"

namespace qxwire {
namespace {

enum class Kind { code, marshal, parse };

// One call's work. The text is read on the calling thread; the thread pool
// decodes it (in place, behind room for the header for marshal, or into
// the result's own Buffer) and checksums it; the calling thread's loop then
// makes the result, settles the Promise and frees the job.
struct Job {
  Kind kind;
  ByteVector bytes;
  // For a text read in slices: the bytes kept before it (marshal's
  // header), its UTF-16 length, the units written so far, an object holding
  // the string until it is read, and the slice function to cut it with
  // (held by the environment's record, not by the job).
  std::size_t offset = 0;
  std::size_t units = 0;
  std::size_t read = 0;
  napi_ref holder = nullptr;
  napi_ref slice = nullptr;
  // For a long result decoded straight into its Buffer (marshal's frame,
  // parse's body), made on the calling thread before the decoding: the
  // Buffer, its bytes, the size a clean text gives, and what the pool wrote.
  napi_ref direct = nullptr;
  std::uint8_t* out = nullptr;
  std::size_t predicted = 0;
  std::size_t written = 0;
  std::size_t unpadded = 0;
  std::uint8_t head[frameHeadBytes];
  std::int32_t key = 0;
  bool compressed = false;
  std::uint32_t crc = 0;
  napi_async_work work = nullptr;
  napi_deferred deferred = nullptr;
};

// Texts of at least this many UTF-16 units are read in slices, one slice a
// turn of the event loop, so that the calling thread is never held up for
// the whole text at once. Each turn is a piece of work on the thread pool
// that makes the storage (at the first turn) and faults in the pages the
// next slice goes to; its completion, back on the calling thread, writes
// that slice. The calling thread then only copies characters, a slice at a
// time; the system's zeroing of the fresh pages, about half of the time a
// large read takes, is done on the pool.
constexpr std::size_t slicedMin = std::size_t{8} << 20;

// The UTF-16 units of one slice. The host writes ASCII at about 4.5 GB/s:
// a slice of 4 Mi units holds the calling thread for about 0.9 ms. Smaller
// slices did not shorten the longest stall of the event loop any further
// (the host's collections and the pool's own work, where it shares the
// core, take longer than that), while each further turn adds a hand-over
// to the pool and back to the time the Promise takes. The WebAssembly
// build reads the whole text in one write: its runtime runs the pool's work
// on the calling thread too, so slices would free nothing.
#if defined(__wasm__)
constexpr std::size_t sliceUnits = SIZE_MAX;
#else
constexpr std::size_t sliceUnits = std::size_t{4} << 20;
#endif

// Reads argument `value` as Base64 text into job.bytes behind `offset`
// bytes, as the methods read it; a failure is raised. A long text is only
// measured and held, for prepareSlice() and readSlice().
void readText(napi_env env, napi_value value, Job& job, std::size_t offset) {
  std::size_t units = 0;
  job.offset = offset;
  if (!host::stringUnits(env, value, &units) ||
      !host::haveRoom(env, offset + std::uint64_t{units} + 1)) {
    job.bytes.resize(offset);
    return;
  }
  if (units < slicedMin) {
    job.bytes.resize(offset + units + 1);
    std::size_t written = 0;
    host::writeUtf8(env, value, job.bytes.data() + offset, units, &written);
    job.bytes.resize(offset + written);
    return;
  }
  job.units = units;
  napi_value holder = host::makeObject(env);
  if (holder == nullptr) return;
  // An own property, defined rather than set, so that an accessor that a
  // script puts on Object.prototype neither takes the text nor answers in
  // its place when it is read back.
  napi_property_descriptor text{};
  text.utf8name = "text";
  text.value = value;
  if (napi_define_properties(env, holder, 1, &text) != napi_ok) {
    host::raiseFailure(env);
  }
  if (napi_create_reference(env, holder, 1, &job.holder) != napi_ok) {
    host::raiseFailure(env);
    job.holder = nullptr;
  }
}

// Releases the references the job holds.
void release(napi_env env, Job& job) {
  for (napi_ref* ref : {&job.holder, &job.direct}) {
    if (*ref != nullptr && napi_delete_reference(env, *ref) != napi_ok) {
      host::raiseFailure(env);
    }
    *ref = nullptr;
  }
}

// Before the decoding is queued: for a long frame of marshal or a long body
// of parse, the result's Buffer, at the size a clean text gives, so that
// the pool decodes into it and the calling thread copies nothing. False,
// with the failure raised, when the host cannot make it.
bool prepareResult(napi_env env, Job& job) {
  if (job.kind == Kind::code) return true;
  const std::uint8_t* text = job.bytes.data() + job.offset;
  job.unpadded = base64Unpadded(text, job.bytes.size() - job.offset);
  std::size_t size = base64DecodedBound(job.unpadded);
  if (job.kind == Kind::marshal) {
    size += frameHeaderSize;
    if (size < host::directBufferMin) return true;
  } else {
    if (size < frameHeaderSize ||
        size - frameHeaderSize < host::directBufferMin ||
        !decodeFrameHead(text, job.unpadded, job.head)) {
      return true;
    }
    size -= frameHeaderSize;
  }
  std::uint8_t* out = nullptr;
  napi_value buffer = host::newBuffer(env, size, &out);
  if (buffer == nullptr) return false;
  if (napi_create_reference(env, buffer, 1, &job.direct) != napi_ok) {
    host::raiseFailure(env);
    job.direct = nullptr;
    return false;
  }
  job.out = out;
  job.predicted = size;
  return true;
}

// The units of the long text's next slice.
std::size_t nextSlice(const Job& job) {
  return std::min(sliceUnits, job.units - job.read);
}

// On the pool, before each slice of a long text is written: the text's
// storage, made at the first turn, and the pages that the next slice (and
// the host's zero byte after it) will be written to, faulted in.
void prepareSlice(napi_env /*env*/, void* data) {
  Job& job = *static_cast<Job*>(data);
  if (job.bytes.empty()) {
    job.bytes.resize(job.offset + job.units + 1);
    host::preferHugePages(job.bytes.data(), job.bytes.size());
  }
  const std::size_t begin = job.offset + job.read;
  const std::size_t end = begin + nextSlice(job) + 1;
  for (std::size_t i = begin; i < end; i += 4096) job.bytes[i] = 0;
  job.bytes[end - 1] = 0;
}

void execute(napi_env /*env*/, void* data) {
  // No host call may be made here: this runs on a thread of the pool.
  Job& job = *static_cast<Job*>(data);
  switch (job.kind) {
    case Kind::code: {
      const std::size_t size =
          base64Decode(job.bytes.data(), job.bytes.size(), job.bytes.data());
      job.crc = crc32(job.bytes.data(), size);
      break;
    }
    case Kind::marshal:
      if (job.out != nullptr) {
        job.written = writeFrame(job.out, job.bytes.data() + job.offset,
                                 job.unpadded, job.key, job.compressed);
      } else {
        completeFrame(job.bytes, job.key, job.compressed);
      }
      break;
    case Kind::parse:
      if (job.out != nullptr) {
        job.out[0] = job.head[frameHeaderSize];
        job.written = 1 + base64Decode(job.bytes.data() + frameHeadChars,
                                       job.unpadded - frameHeadChars,
                                       job.out + 1);
      } else {
        job.bytes.resize(base64Decode(job.bytes.data(), job.bytes.size(),
                                      job.bytes.data()));
      }
      break;
  }
  // A text that nothing reads any more is freed here, so that returning
  // its storage to the system does not fall to the calling thread.
  if (job.kind == Kind::code || job.out != nullptr) ByteVector().swap(job.bytes);
}

// The Buffer the pool decoded into, or, when the text turned out not to be
// clean, a copy of the bytes it wrote; failures are raised.
napi_value directResult(napi_env env, const Job& job) {
  napi_value buffer = nullptr;
  if (napi_get_reference_value(env, job.direct, &buffer) != napi_ok) {
    host::raiseFailure(env);
    return nullptr;
  }
  if (buffer == nullptr || job.written == job.predicted) return buffer;
  return host::makeBuffer(env, job.out, job.written);
}

// The method's result, made as the method makes it; failures are raised.
napi_value makeResult(napi_env env, const Job& job) {
  switch (job.kind) {
    case Kind::code:
      return host::makeNumber(env, job.crc);
    case Kind::marshal:
      if (job.direct != nullptr) return directResult(env, job);
      return host::makeBuffer(env, job.bytes);
    case Kind::parse:
      break;
  }
  napi_value result = host::makeObject(env);
  if (result == nullptr) return nullptr;
  // The header fields from where they lie: the decoded frame, or the head
  // decoded apart when the body went straight into its Buffer.
  const std::uint8_t* frame =
      job.direct != nullptr ? job.head : job.bytes.data();
  const FrameLayout at =
      frameLayout(job.direct != nullptr ? frameHeadBytes : job.bytes.size());
  const auto field = [&](const FrameSpan& span) {
    return host::makeBuffer(env, frame + span.offset, span.size);
  };
  host::setProperty(env, result, "crc", field(at.crc));
  host::setProperty(env, result, "key", field(at.key));
  host::setProperty(env, result, "compressed", field(at.compressed));
  host::setProperty(env, result, "body", job.direct != nullptr
                                             ? directResult(env, job)
                                             : field(at.body));
  return result;
}

// Settles the job's Promise: rejected with the exception that is pending,
// if one is, else resolved with result.
void settle(napi_env env, Job& job, napi_value result) {
  if (job.deferred == nullptr) return;
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    host::raiseFailure(env);
  } else if (pending) {
    napi_value error = nullptr;
    if (napi_get_and_clear_last_exception(env, &error) != napi_ok ||
        napi_reject_deferred(env, job.deferred, error) != napi_ok) {
      host::raiseFailure(env);
    }
  } else if (napi_resolve_deferred(env, job.deferred, result) != napi_ok) {
    host::raiseFailure(env);
  }
  job.deferred = nullptr;
}

void deleteWork(napi_env env, Job& job) {
  if (napi_delete_async_work(env, job.work) != napi_ok) {
    host::raiseFailure(env);
  }
  job.work = nullptr;
}

void complete(napi_env env, napi_status status, void* data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  napi_value result = nullptr;
  if (job->deferred != nullptr) {
    if (status == napi_ok) {
      result = makeResult(env, *job);
    } else {
      host::raiseError(env, "The operation was cancelled");
    }
  }
  // Whatever was raised while the result was made is what the method
  // would have thrown: the Promise is rejected with it.
  settle(env, *job, result);
  release(env, *job);
  deleteWork(env, *job);
}

// Creates the job's work and queues it; false, with the failure raised and
// the work deleted, when that fails.
bool queue(napi_env env, Job& job, napi_async_execute_callback run,
           napi_async_complete_callback done, const char* name) {
  napi_value resource = nullptr;
  if (napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &resource) !=
          napi_ok ||
      napi_create_async_work(env, nullptr, resource, run, done, &job,
                             &job.work) != napi_ok) {
    host::raiseFailure(env);
    job.work = nullptr;
    return false;
  }
  if (napi_queue_async_work(env, job.work) != napi_ok) {
    host::raiseFailure(env);
    deleteWork(env, job);
    return false;
  }
  return true;
}

// The string's units [begin, end) as a string of their own, cut by the
// slice function the job holds. Node-API reads only whole strings, so a
// slice must be one. Empty, with the failure raised, when the host fails.
napi_value sliceOf(napi_env env, const Job& job, napi_value text,
                   std::size_t begin, std::size_t end) {
  napi_value slice = nullptr;
  if (napi_get_reference_value(env, job.slice, &slice) != napi_ok) {
    host::raiseFailure(env);
    return nullptr;
  }
  const napi_value bounds[] = {host::makeNumber(env, double(begin)),
                               host::makeNumber(env, double(end))};
  if (bounds[0] == nullptr || bounds[1] == nullptr) return nullptr;
  napi_value piece = nullptr;
  if (napi_call_function(env, text, slice, 2, bounds, &piece) != napi_ok) {
    host::raiseFailure(env);
    return nullptr;
  }
  return piece;
}

// Writes the held text's next slice at its place in the storage: its UTF-8
// bytes in room of as many bytes as it has units. True when the reading
// goes on with a further slice; false once the text is read or a failure
// is raised, with the storage cut to the bytes read.
//
// The bytes equal, up to where decoding stops, those of one write of the
// whole text, which is how the methods read it: decoding stops at the
// first byte of 0x80 or above, and treats the end of the text the same
// way. Every slice before the first one outside ASCII is written whole and
// gives one byte per unit, as the whole write does. A slice that holds a
// character outside ASCII either writes its first byte of 0x80 or above,
// or comes back short, stopping at that character; the reading stops
// there, and nothing after it counts. A surrogate pair cut in two by the
// slices is written as two U+FFFD, or comes back short: the same stop.
bool writeSlice(napi_env env, Job& job) {
  napi_value holder = nullptr;
  if (napi_get_reference_value(env, job.holder, &holder) != napi_ok) {
    host::raiseFailure(env);
    holder = nullptr;
  }
  napi_value text =
      holder != nullptr ? host::readProperty(env, holder, "text") : nullptr;
  const std::size_t room = nextSlice(job);
  // A text of one slice is written as it is.
  napi_value piece = text == nullptr || room == job.units
                         ? text
                         : sliceOf(env, job, text, job.read, job.read + room);
  std::uint8_t* at = job.bytes.data() + job.offset + job.read;
  std::size_t written = 0;
  if (piece != nullptr) host::writeUtf8(env, piece, at, room, &written);
  job.read += written;
  if (piece != nullptr && written == room && job.read < job.units &&
      isAscii(at, written)) {
    return true;
  }
  job.bytes.resize(job.offset + job.read);
  return false;
}

// Back on the calling thread once a slice's storage is ready: the slice is
// written, and the next slice's turn is queued, or, after the last one, the
// decoding.
void readSlice(napi_env env, napi_status status, void* data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  deleteWork(env, *job);
  bool more = false;
  if (status != napi_ok) {
    host::raiseError(env, "The operation was cancelled");
  } else {
    more = writeSlice(env, *job);
  }
  // The string is let go once it is read, or its reading has failed.
  if (!more) release(env, *job);
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    host::raiseFailure(env);
    pending = true;
  }
  if (!pending &&
      (more ? queue(env, *job, prepareSlice, readSlice, "qxwire:read")
            : prepareResult(env, *job) &&
                  queue(env, *job, execute, complete, "qxwire:decode"))) {
    job.release();  // the next turn, or complete(), frees it
    return;
  }
  settle(env, *job, nullptr);
  release(env, *job);
}

// Hands the job to the thread pool and returns its Promise; or raises the
// failure, frees the job and returns an empty handle.
napi_value start(napi_env env, std::unique_ptr<Job> job, const char* name) {
  // A failed read has already raised what the method would throw.
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    host::raiseFailure(env);
    pending = true;
  }
  napi_value promise = nullptr;
  if (!pending && napi_create_promise(env, &job->deferred, &promise) != napi_ok) {
    host::raiseFailure(env);
    job->deferred = nullptr;
    pending = true;
  }
  if (!pending) {
    const bool queued =
        job->holder != nullptr
            ? queue(env, *job, prepareSlice, readSlice, name)
            : prepareResult(env, *job) &&
                  queue(env, *job, execute, complete, name);
    if (queued) {
      job.release();  // the work's completion frees it
      return promise;
    }
    // The Promise is settled with the failure, so that its record is
    // released, and the call throws nothing.
    release(env, *job);
    settle(env, *job, nullptr);
    return promise;
  }
  release(env, *job);
  return nullptr;
}

// A new job of the given kind; the entry's data is the environment's record.
std::unique_ptr<Job> newJob(Kind kind, const Napi::CallbackInfo& info) {
  auto job = std::make_unique<Job>();
  job->kind = kind;
  const auto* record = static_cast<const EnvironmentRecord*>(info.Data());
  if (record != nullptr) job->slice = record->sliceFunction;
  return job;
}

// The three entries read their arguments exactly as code, marshal and parse
// do, in the same order and with the same checks.
napi_value codeAsync(napi_env env, napi_callback_info cbinfo) {
  Napi::CallbackInfo info(env, cbinfo);
  auto job = newJob(Kind::code, info);
  readText(env, info[0], *job, 0);
  return start(env, std::move(job), "qxwire:code");
}

napi_value marshalAsync(napi_env env, napi_callback_info cbinfo) {
  Napi::CallbackInfo info(env, cbinfo);
  auto job = newJob(Kind::marshal, info);
  readText(env, info[0], *job, frameHeaderSize);
  job->key = host::readInt32(env, info[1]);
  job->compressed = host::readBool(env, info[2]);
  return start(env, std::move(job), "qxwire:marshal");
}

napi_value parseAsync(napi_env env, napi_callback_info cbinfo) {
  Napi::CallbackInfo info(env, cbinfo);
  if (info.Length() < 1) return host::refuse(env, "Wrong number of arguments");
  auto job = newJob(Kind::parse, info);
  readText(env, info[0], *job, 0);
  return start(env, std::move(job), "qxwire:parse");
}

napi_property_descriptor hidden(const char* name, napi_callback entry,
                                EnvironmentRecord* record) {
  napi_property_descriptor desc{};
  desc.utf8name = name;
  desc.method = entry;
  desc.attributes = napi_configurable;  // not enumerable, not writable
  desc.data = record;
  return desc;
}

// Keeps String.prototype.slice, as it is now, in the record, unless an
// earlier load in this environment already did. Long texts are cut with
// this function, never with whatever `slice` a text's prototype has when a
// form is called, so that a script that replaces String.prototype.slice,
// or String, after the module was loaded cannot change what a form reads.
// A replacement made before the module was loaded is what the forms take;
// the built-in, called on a primitive string with two numbers, runs no
// other script.
void keepSliceFunction(napi_env env, EnvironmentRecord* record) {
  if (record == nullptr || record->sliceFunction != nullptr) return;
  napi_value global = nullptr;
  if (napi_get_global(env, &global) != napi_ok) {
    host::raiseFailure(env);
    return;
  }
  napi_value value = global;
  for (const char* name : {"String", "prototype", "slice"}) {
    value = host::readProperty(env, value, name);
    if (value == nullptr) return;
  }
  record->sliceFunction = host::makeReference(env, value, 1);
}

}  // namespace

void definePromiseForms(napi_env env, napi_value exports,
                        EnvironmentRecord* record) {
  keepSliceFunction(env, record);
  const napi_property_descriptor forms[] = {
      hidden("codeAsync", codeAsync, record),
      hidden("marshalAsync", marshalAsync, record),
      hidden("parseAsync", parseAsync, record),
  };
  if (napi_define_properties(env, exports, sizeof forms / sizeof forms[0],
                             forms) != napi_ok) {
    host::raiseFailure(env);
  }
}

}  // namespace qxwire
