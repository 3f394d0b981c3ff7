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
  if (napi_throw_type_error(env, nullptr, message) != napi_ok) {
    raiseFailure(env);
  }
}

bool exceptionPending(napi_env env) {
  bool pending = true;
  if (napi_is_exception_pending(env, &pending) != napi_ok) return true;
  return pending;
}

HandleScope::HandleScope(napi_env env) : env_(env) {
  if (napi_open_handle_scope(env, &scope_) != napi_ok) {
    raiseFailure(env);
    scope_ = nullptr;
  }
}

HandleScope::~HandleScope() {
  if (scope_ != nullptr && napi_close_handle_scope(env_, scope_) != napi_ok) {
    raiseFailure(env_);
  }
}

napi_ref makeReference(napi_env env, napi_value value, std::uint32_t count) {
  napi_ref reference = nullptr;
  if (napi_create_reference(env, value, count, &reference) != napi_ok) {
    raiseFailure(env);
    return nullptr;
  }
  return reference;
}

void deleteReference(napi_env env, napi_ref reference) {
  if (napi_delete_reference(env, reference) != napi_ok) raiseFailure(env);
}

void dropReference(napi_env env, napi_ref reference) {
  napi_delete_reference(env, reference);
}

void* instanceData(napi_env env, bool* failed) {
  void* data = nullptr;
  *failed = napi_get_instance_data(env, &data) != napi_ok;
  if (*failed) {
    raiseFailure(env);
    return nullptr;
  }
  return data;
}

bool setInstanceData(napi_env env, void* data, napi_finalize finalize) {
  if (napi_set_instance_data(env, data, finalize, nullptr) != napi_ok) {
    raiseFailure(env);
    return false;
  }
  return true;
}

bool tagObject(napi_env env, napi_value object, const napi_type_tag& tag) {
  if (napi_type_tag_object(env, object, &tag) != napi_ok) {
    raiseFailure(env);
    return false;
  }
  return true;
}

void* unwrap(napi_env env, napi_value object, const napi_type_tag& tag) {
  void* native = nullptr;
  if (napi_unwrap(env, object, &native) != napi_ok) {
    raiseFailure(env);
    return nullptr;
  }
  // Node refuses a receiver of another class before the method runs; other
  // hosts let it in, and a native object bound by another add-on must never
  // be taken for ours.
  bool ours = false;
  if (napi_check_object_type_tag(env, object, &tag, &ours) != napi_ok) {
    raiseFailure(env);
    return nullptr;
  }
  if (!ours) {
    throwTypeError(env, "Illegal invocation");
    return nullptr;
  }
  return native;
}

void raiseError(napi_env env, const char* message) {
  if (napi_throw_error(env, nullptr, message) != napi_ok) raiseFailure(env);
}

#if defined(__wasm__)

namespace {

constexpr const char* kTooLarge =
    "The input is too large for the memory of the WebAssembly build";
// Room beyond what a call asks for: the allocator's own bookkeeping and the
// small vectors a method makes besides its one large one.
constexpr std::size_t kRoomSlack = 64 << 10;

}  // namespace

bool haveRoom(napi_env env, std::uint64_t bytes) {
  // The module's memory grows only so far, and an allocation that fails
  // would stop the process. A trial allocation of the whole amount, given
  // back at once, leaves the memory grown for the allocations that follow.
  void* trial = bytes > SIZE_MAX - kRoomSlack
                    ? nullptr
                    : std::malloc(static_cast<std::size_t>(bytes) + kRoomSlack);
  // The compiler may drop an allocation whose memory is never used, and
  // with it the test; the empty statement makes the pointer used.
  __asm__ volatile("" : : "r"(trial) : "memory");
  if (trial == nullptr) {
    raiseError(env, kTooLarge);
    return false;
  }
  std::free(trial);
  return true;
}

#endif  // __wasm__

bool readString(napi_env env, napi_value value, std::string* out) {
  out->clear();
  std::size_t length = 0;
  if (!stringLength(env, value, &length)) return false;
  // The host writes a terminating zero after the bytes; it is not kept.
  out->assign(length + 1, '\0');
  std::size_t copied = 0;
  if (napi_get_value_string_utf8(env, value, out->data(), out->size(),
                                 &copied) != napi_ok) {
    raiseFailure(env);
    out->clear();
    return false;
  }
  out->resize(copied);
  return true;
}

bool stringLength(napi_env env, napi_value value, std::size_t* length) {
  *length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, length) != napi_ok) {
    raiseFailure(env);
    *length = 0;
    return false;
  }
  if (!haveRoom(env, *length)) {
    *length = 0;
    return false;
  }
  return true;
}

std::size_t copyString(napi_env env, napi_value value, std::uint8_t* dest,
                       std::size_t length) {
  std::size_t copied = 0;
  if (napi_get_value_string_utf8(env, value, reinterpret_cast<char*>(dest),
                                 length + 1, &copied) != napi_ok) {
    raiseFailure(env);
    return 0;
  }
  return copied;
}

ByteVector readBytes(napi_env env, napi_value value, std::size_t offset) {
  ByteVector bytes;
  std::size_t length = 0;
  if (!stringLength(env, value, &length)) {
    bytes.resize(offset);
    return bytes;
  }
  // Sized once, for the offset, the bytes and the host's terminating zero,
  // which is then cut off.
  bytes.resize(offset + length + 1);
  bytes.resize(offset + copyString(env, value, bytes.data() + offset, length));
  return bytes;
}

std::int32_t readInt32(napi_env env, napi_value value) {
  std::int32_t result = 0;
  if (napi_get_value_int32(env, value, &result) != napi_ok) {
    raiseFailure(env);
    return 0;
  }
  return result;
}

bool readBool(napi_env env, napi_value value) {
  bool result = false;
  if (napi_get_value_bool(env, value, &result) != napi_ok) {
    raiseFailure(env);
    return false;
  }
  return result;
}

bool isString(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok) {
    raiseFailure(env);
    return false;
  }
  return type == napi_string;
}

napi_value readProperty(napi_env env, napi_value object, const char* name) {
  napi_value result = nullptr;
  if (napi_get_named_property(env, object, name, &result) != napi_ok) {
    raiseFailure(env);
    return nullptr;
  }
  return result;
}

napi_value makeNumber(napi_env env, double value) {
  napi_value result = nullptr;
  if (napi_create_double(env, value, &result) != napi_ok) raiseFailure(env);
  return result;
}

napi_value makeNull(napi_env env) {
  napi_value result = nullptr;
  if (napi_get_null(env, &result) != napi_ok) raiseFailure(env);
  return result;
}

napi_value makeObject(napi_env env) {
  napi_value result = nullptr;
  if (napi_create_object(env, &result) != napi_ok) raiseFailure(env);
  return result;
}

napi_value makeBuffer(napi_env env, const ByteVector& bytes) {
  return makeBuffer(env, bytes.data(), bytes.size());
}

napi_value makeBuffer(napi_env env, const std::uint8_t* data,
                      std::size_t size) {
  napi_value result = nullptr;
  if (napi_create_buffer_copy(env, size, data, nullptr, &result) != napi_ok) {
    raiseFailure(env);
    return nullptr;
  }
  return result;
}

void setProperty(napi_env env, napi_value object, const char* name,
                 napi_value value) {
  if (napi_set_named_property(env, object, name, value) != napi_ok) {
    raiseFailure(env);
  }
}

}  // namespace qxwire::host
