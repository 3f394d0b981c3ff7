#include "main/hostcall.h"

#include <cstdint>
#include <cstdlib>

namespace qxwire::host {
namespace {

// The error machinery itself has broken down; nothing can be reported to
// JavaScript any more.
[[noreturn]] void fatal(const char* location, const char* function) {
  napi_fatal_error(location, NAPI_AUTO_LENGTH, function, NAPI_AUTO_LENGTH);
}

bool isTypeStatus(napi_status status) {
  return status == napi_object_expected || status == napi_string_expected ||
         status == napi_number_expected || status == napi_boolean_expected;
}

napi_value takePendingException(napi_env env) {
  napi_value error = nullptr;
  if (napi_get_and_clear_last_exception(env, &error) != napi_ok) {
    fatal("Error::New", "napi_get_and_clear_last_exception");
  }
  return error;
}

void throwValue(napi_env env, napi_value error) {
  if (napi_throw(env, error) == napi_ok) return;
  // A throw refused with napi_pending_exception leaves the exception that is
  // already pending in place, which is what raising the refusal would throw
  // again; when none is pending the environment is shutting down and cannot
  // take one. Either way there is nothing more to do, and stopping here keeps
  // a terminating worker from looping.
  const napi_extended_error_info* info = nullptr;
  if (napi_get_last_error_info(env, &info) != napi_ok) {
    fatal("Error::New", "napi_get_last_error_info");
  }
  if (info->error_code != napi_pending_exception) raiseFailure(env);
}

// True when the host call succeeded; otherwise its failure is raised.
bool ok(napi_env env, napi_status status) {
  if (status == napi_ok) return true;
  raiseFailure(env);
  return false;
}

// Makes a host call that gives its result through its last parameter, and
// returns that result; `neutral` when the call fails, its failure raised.
template <typename T, typename... Params, typename... Args>
T answer(napi_env env, T neutral,
         napi_status(NAPI_CDECL* call)(napi_env, Params...), Args... args) {
  T result = neutral;
  return ok(env, call(env, args..., &result)) ? result : neutral;
}

}  // namespace

void raiseFailure(napi_env env) {
  // Status and message must be taken before any other host call, which would
  // overwrite them.
  const napi_extended_error_info* info = nullptr;
  if (napi_get_last_error_info(env, &info) != napi_ok) {
    fatal("Error::New", "napi_get_last_error_info");
  }
  const napi_status status = info->error_code;
  const char* message = info->error_message;

  if (status == napi_pending_exception) {
    throwValue(env, takePendingException(env));
    return;
  }

  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    fatal("Error::New", "napi_is_exception_pending");
  }
  if (pending) {
    napi_value exception = takePendingException(env);
    // JavaScript that throws inside a host operation (a getter, a proxy trap,
    // an inherited setter) is reported as a generic failure with its
    // exception pending: that exception is the failure, so it goes through
    // unchanged. With any other status the host's own report wins and the
    // stray exception is dropped.
    if (status == napi_generic_failure) {
      throwValue(env, exception);
      return;
    }
  }

  if (message == nullptr) message = "Error in native callback";
  napi_value text = nullptr;
  if (napi_create_string_utf8(env, message, NAPI_AUTO_LENGTH, &text) !=
      napi_ok) {
    fatal("Error::New", "napi_create_string_utf8");
  }
  napi_value error = nullptr;
  const napi_status created =
      isTypeStatus(status) ? napi_create_type_error(env, nullptr, text, &error)
                           : napi_create_error(env, nullptr, text, &error);
  if (created != napi_ok) fatal("Error::New", "napi_create_error");
  throwValue(env, error);
}

napi_value refuse(napi_env env, const char* message) {
  throwTypeError(env, message);
  return makeNull(env);
}

void throwTypeError(napi_env env, const char* message) {
  ok(env, napi_throw_type_error(env, nullptr, message));
}

void raiseError(napi_env env, const char* message) {
  ok(env, napi_throw_error(env, nullptr, message));
}

bool exceptionPending(napi_env env) {
  bool pending = true;
  return napi_is_exception_pending(env, &pending) != napi_ok || pending;
}

bool checkPending(napi_env env) {
  return answer<bool>(env, true, napi_is_exception_pending);
}

HandleScope::HandleScope(napi_env env) : env_(env) {
  if (!ok(env, napi_open_handle_scope(env, &scope_))) scope_ = nullptr;
}

HandleScope::~HandleScope() {
  if (scope_ != nullptr) ok(env_, napi_close_handle_scope(env_, scope_));
}

napi_ref makeReference(napi_env env, napi_value value, std::uint32_t count) {
  return answer<napi_ref>(env, nullptr, napi_create_reference, value, count);
}

void deleteReference(napi_env env, napi_ref reference) {
  ok(env, napi_delete_reference(env, reference));
}

void dropReference(napi_env env, napi_ref reference) {
  napi_delete_reference(env, reference);
}

napi_value referenceValue(napi_env env, napi_ref reference) {
  return answer<napi_value>(env, nullptr, napi_get_reference_value, reference);
}

void* instanceData(napi_env env, bool* failed) {
  void* data = nullptr;
  *failed = !ok(env, napi_get_instance_data(env, &data));
  return *failed ? nullptr : data;
}

bool setInstanceData(napi_env env, void* data, napi_finalize finalize) {
  return ok(env, napi_set_instance_data(env, data, finalize, nullptr));
}

bool tagObject(napi_env env, napi_value object, const napi_type_tag& tag) {
  return ok(env, napi_type_tag_object(env, object, &tag));
}

void* unwrap(napi_env env, napi_value object, const napi_type_tag& tag) {
  void* native = nullptr;
  // Node refuses a receiver of another class before the method runs; other
  // hosts let it in, and a native object bound by another add-on must never
  // be taken for ours.
  bool ours = false;
  if (!ok(env, napi_unwrap(env, object, &native)) ||
      !ok(env, napi_check_object_type_tag(env, object, &tag, &ours))) {
    return nullptr;
  }
  if (!ours) {
    throwTypeError(env, "Illegal invocation");
    return nullptr;
  }
  return native;
}

bool haveRoom(napi_env env, std::uint64_t bytes) {
#if defined(__wasm__)
  // The module's memory grows only so far, and an allocation that fails
  // would stop the process. A trial allocation of the whole amount, and of
  // room beyond it for the allocator's own bookkeeping and the small
  // vectors a method makes besides its one large one, given back at once,
  // leaves the memory grown for the allocations that follow.
  constexpr std::size_t slack = 64 << 10;
  void* trial = bytes > SIZE_MAX - slack
                    ? nullptr
                    : std::malloc(static_cast<std::size_t>(bytes) + slack);
  // The compiler may drop an allocation whose memory is never used, and
  // with it the test; the empty statement makes the pointer used.
  __asm__ volatile("" : : "r"(trial) : "memory");
  std::free(trial);
  if (trial != nullptr) return true;
  raiseError(env,
             "The input is too large for the memory of the WebAssembly build");
#else
  // A 64-bit build holds any size strings can sum to; a 32-bit one, no
  // triple of the host's longest strings either (3 x 3 x 2^28 bytes).
  if (bytes <= SIZE_MAX / 2) return true;
  raiseError(env, "The input is too large");
#endif
  return false;
}

bool stringUnits(napi_env env, napi_value value, std::size_t* units) {
  *units = 0;
  if (ok(env, napi_get_value_string_latin1(env, value, nullptr, 0, units))) {
    return true;
  }
  *units = 0;
  return false;
}

std::size_t writeUtf8(napi_env env, napi_value value, std::uint8_t* dest,
                      std::size_t room) {
  return answer<std::size_t>(env, 0, napi_get_value_string_utf8, value,
                             reinterpret_cast<char*>(dest), room + 1);
}

std::size_t readUtf16(napi_env env, napi_value value, char16_t* dest,
                      std::size_t room) {
  return answer<std::size_t>(env, 0, napi_get_value_string_utf16, value, dest,
                             room + 1);
}

bool readString(napi_env env, napi_value value, std::string* out) {
  out->clear();
  std::size_t length = 0;
  if (!ok(env, napi_get_value_string_utf8(env, value, nullptr, 0, &length)) ||
      !haveRoom(env, length + 1)) {
    return false;
  }
  // The host writes a terminating zero after the bytes; it is not kept.
  out->assign(length + 1, '\0');
  std::size_t copied = 0;
  const bool read = ok(env, napi_get_value_string_utf8(
                                env, value, out->data(), out->size(), &copied));
  out->resize(read ? copied : 0);
  return read;
}

std::int32_t readInt32(napi_env env, napi_value value) {
  return answer<std::int32_t>(env, 0, napi_get_value_int32, value);
}

bool readBool(napi_env env, napi_value value) {
  return answer<bool>(env, false, napi_get_value_bool, value);
}

napi_valuetype typeOf(napi_env env, napi_value value) {
  return answer<napi_valuetype>(env, napi_undefined, napi_typeof, value);
}

napi_value readProperty(napi_env env, napi_value object, const char* name) {
  return answer<napi_value>(env, nullptr, napi_get_named_property, object,
                            name);
}

void setProperty(napi_env env, napi_value object, const char* name,
                 napi_value value) {
  ok(env, napi_set_named_property(env, object, name, value));
}

bool defineProperties(napi_env env, napi_value object, std::size_t count,
                      const napi_property_descriptor* properties) {
  return ok(env, napi_define_properties(env, object, count, properties));
}

napi_value globalObject(napi_env env) {
  return answer<napi_value>(env, nullptr, napi_get_global);
}

napi_value callFunction(napi_env env, napi_value self, napi_value fn,
                        std::size_t argc, const napi_value* args) {
  return answer<napi_value>(env, nullptr, napi_call_function, self, fn, argc,
                            args);
}

napi_value makeNumber(napi_env env, double value) {
  return answer<napi_value>(env, nullptr, napi_create_double, value);
}

napi_value makeNull(napi_env env) {
  return answer<napi_value>(env, nullptr, napi_get_null);
}

napi_value makeObject(napi_env env) {
  return answer<napi_value>(env, nullptr, napi_create_object);
}

napi_value makeBuffer(napi_env env, const std::uint8_t* data,
                      std::size_t size) {
  return answer<napi_value>(env, nullptr, napi_create_buffer_copy, size, data,
                            nullptr);
}

napi_value newBuffer(napi_env env, std::size_t size, std::uint8_t** data) {
  napi_value result = nullptr;
  void* bytes = nullptr;
  const bool made = ok(env, napi_create_buffer(env, size, &bytes, &result));
  *data = made ? static_cast<std::uint8_t*>(bytes) : nullptr;
  return made ? result : nullptr;
}

napi_value makePromise(napi_env env, napi_deferred* deferred) {
  napi_value promise = nullptr;
  if (ok(env, napi_create_promise(env, deferred, &promise))) return promise;
  *deferred = nullptr;
  return nullptr;
}

void settle(napi_env env, napi_deferred deferred, napi_value result) {
  bool pending = false;
  if (!ok(env, napi_is_exception_pending(env, &pending))) return;
  napi_value error = nullptr;
  if (!pending) {
    ok(env, napi_resolve_deferred(env, deferred, result));
  } else if (napi_get_and_clear_last_exception(env, &error) != napi_ok ||
             napi_reject_deferred(env, deferred, error) != napi_ok) {
    raiseFailure(env);
  }
}

napi_async_work queueWork(napi_env env, const char* name,
                          napi_async_execute_callback run,
                          napi_async_complete_callback done, void* data) {
  napi_value resource = nullptr;
  napi_async_work work = nullptr;
  if (!ok(env, napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH,
                                       &resource)) ||
      !ok(env, napi_create_async_work(env, nullptr, resource, run, done, data,
                                      &work))) {
    return nullptr;
  }
  if (ok(env, napi_queue_async_work(env, work))) return work;
  deleteWork(env, work);
  return nullptr;
}

void deleteWork(napi_env env, napi_async_work work) {
  ok(env, napi_delete_async_work(env, work));
}

}  // namespace qxwire::host
