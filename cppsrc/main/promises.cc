#include "main/promises.h"

#include <napi.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/base64.h"
#include "codec/bytes.h"
#include "codec/crc32.h"
#include "format/frame.h"
#include "main/hostcall.h"
#include "main/hostfast.h"

namespace qxwire {
namespace {

enum class Kind { code, marshal, parse };

// One call's work. The text is read on the calling thread; the thread pool
// decodes it in place (behind room for the header, for marshal) and
// checksums it; the calling thread's loop then makes the result, settles
// the Promise and frees the job.
struct Job {
  Kind kind;
  ByteVector bytes;
  std::int32_t key = 0;
  bool compressed = false;
  std::uint32_t crc = 0;
  napi_async_work work = nullptr;
  napi_deferred deferred = nullptr;
};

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
      completeFrame(job.bytes, job.key, job.compressed);
      break;
    case Kind::parse:
      job.bytes.resize(
          base64Decode(job.bytes.data(), job.bytes.size(), job.bytes.data()));
      break;
  }
}

// The method's result, made as the method makes it; failures are raised.
napi_value makeResult(napi_env env, const Job& job) {
  switch (job.kind) {
    case Kind::code:
      return host::makeNumber(env, job.crc);
    case Kind::marshal:
      return host::makeBuffer(env, job.bytes);
    case Kind::parse:
      break;
  }
  napi_value result = host::makeObject(env);
  if (result == nullptr) return nullptr;
  const FrameLayout at = frameLayout(job.bytes.size());
  const auto field = [&](const FrameSpan& span) {
    return host::makeBuffer(env, job.bytes.data() + span.offset, span.size);
  };
  host::setProperty(env, result, "crc", field(at.crc));
  host::setProperty(env, result, "key", field(at.key));
  host::setProperty(env, result, "compressed", field(at.compressed));
  host::setProperty(env, result, "body", field(at.body));
  return result;
}

void complete(napi_env env, napi_status status, void* data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  if (job->deferred != nullptr) {
    napi_value result = nullptr;
    if (status == napi_ok) {
      result = makeResult(env, *job);
    } else {
      host::raiseError(env, "The operation was cancelled");
    }
    // Whatever was raised while the result was made is what the method
    // would have thrown: the Promise is rejected with it.
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) != napi_ok) {
      host::raiseFailure(env);
    } else if (pending) {
      napi_value error = nullptr;
      if (napi_get_and_clear_last_exception(env, &error) != napi_ok ||
          napi_reject_deferred(env, job->deferred, error) != napi_ok) {
        host::raiseFailure(env);
      }
    } else if (napi_resolve_deferred(env, job->deferred, result) != napi_ok) {
      host::raiseFailure(env);
    }
  }
  if (napi_delete_async_work(env, job->work) != napi_ok) {
    host::raiseFailure(env);
  }
}

// Hands the job to the thread pool and returns its Promise; or raises the
// failure, frees the job and returns an empty handle.
napi_value start(napi_env env, std::unique_ptr<Job> job, const char* name) {
  // A failed read has already raised what the method would throw.
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    host::raiseFailure(env);
    return nullptr;
  }
  if (pending) return nullptr;
  napi_value resource = nullptr;
  if (napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &resource) !=
          napi_ok ||
      napi_create_async_work(env, nullptr, resource, execute, complete,
                             job.get(), &job->work) != napi_ok) {
    host::raiseFailure(env);
    return nullptr;
  }
  napi_value promise = nullptr;
  if (napi_create_promise(env, &job->deferred, &promise) != napi_ok) {
    host::raiseFailure(env);
    if (napi_delete_async_work(env, job->work) != napi_ok) {
      host::raiseFailure(env);
    }
    return nullptr;
  }
  if (napi_queue_async_work(env, job->work) != napi_ok) {
    // The Promise is settled, so that its deferred handle is released.
    host::raiseFailure(env);
    napi_value error = nullptr;
    if (napi_get_and_clear_last_exception(env, &error) != napi_ok ||
        napi_reject_deferred(env, job->deferred, error) != napi_ok) {
      host::raiseFailure(env);
    }
    if (napi_delete_async_work(env, job->work) != napi_ok) {
      host::raiseFailure(env);
    }
    return promise;
  }
  job.release();  // complete() frees it
  return promise;
}

// The three entries read their arguments exactly as code, marshal and parse
// do, in the same order and with the same checks.
napi_value codeAsync(napi_env env, napi_callback_info cbinfo) {
  Napi::CallbackInfo info(env, cbinfo);
  auto job = std::make_unique<Job>();
  job->kind = Kind::code;
  job->bytes = host::readBase64Text(env, info[0]);
  return start(env, std::move(job), "qxwire:code");
}

napi_value marshalAsync(napi_env env, napi_callback_info cbinfo) {
  Napi::CallbackInfo info(env, cbinfo);
  auto job = std::make_unique<Job>();
  job->kind = Kind::marshal;
  job->bytes = host::readBase64Text(env, info[0], frameHeaderSize);
  job->key = host::readInt32(env, info[1]);
  job->compressed = host::readBool(env, info[2]);
  return start(env, std::move(job), "qxwire:marshal");
}

napi_value parseAsync(napi_env env, napi_callback_info cbinfo) {
  Napi::CallbackInfo info(env, cbinfo);
  if (info.Length() < 1) return host::refuse(env, "Wrong number of arguments");
  auto job = std::make_unique<Job>();
  job->kind = Kind::parse;
  job->bytes = host::readBase64Text(env, info[0]);
  return start(env, std::move(job), "qxwire:parse");
}

napi_property_descriptor hidden(const char* name, napi_callback entry) {
  napi_property_descriptor desc{};
  desc.utf8name = name;
  desc.method = entry;
  desc.attributes = napi_configurable;  // not enumerable, not writable
  return desc;
}

}  // namespace

void definePromiseForms(napi_env env, napi_value exports) {
  const napi_property_descriptor forms[] = {
      hidden("codeAsync", codeAsync),
      hidden("marshalAsync", marshalAsync),
      hidden("parseAsync", parseAsync),
  };
  if (napi_define_properties(env, exports, sizeof forms / sizeof forms[0],
                             forms) != napi_ok) {
    host::raiseFailure(env);
  }
}

}  // namespace qxwire
