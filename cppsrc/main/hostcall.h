#ifndef QXWIRE_MAIN_HOSTCALL_H
#define QXWIRE_MAIN_HOSTCALL_H

// The helpers through which the binding talks to Node-API: handle scopes,
// references, instance data, binding native objects to their objects and
// finding them again, reading arguments without coercion, making results,
// Promises and work for the thread pool, and raising failures. No other file
// of the binding calls Node-API itself, the registration in addon.cc aside
// (test/js/host-layer.test.js checks it). A helper whose host call fails
// raises its JavaScript exception at once and yields a neutral value (empty
// string, 0, false, or an empty handle), so that a method runs on to its
// end and the caller receives the pending exception.
//
// Napi::Error::New is not used: it lets any pending exception win, while
// here a failure with a status of its own replaces a stray pending one.

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qxwire::host {

// Raises the failure that the last Node-API call on env reported.
void raiseFailure(napi_env env);
// Raises an own TypeError ("Wrong number of arguments", "Wrong arguments")
// and returns null. An exception already pending keeps precedence.
napi_value refuse(napi_env env, const char* message);
// Raises an Error with the given message and no code.
void raiseError(napi_env env, const char* message);
// Throws a TypeError with the given message and no code; a refused throw is
// raised in its place (a pending exception keeps precedence).
void throwTypeError(napi_env env, const char* message);
// True when an exception is pending, and also when the host cannot tell;
// nothing is raised.
bool exceptionPending(napi_env env);
// The same, but a failed query is raised.
bool checkPending(napi_env env);

// Opens a handle scope for its own lifetime. A scope that cannot be opened
// is raised and none is closed; a failed close is raised.
class HandleScope {
 public:
  explicit HandleScope(napi_env env);
  ~HandleScope();
  HandleScope(const HandleScope&) = delete;
  HandleScope& operator=(const HandleScope&) = delete;

 private:
  napi_env env_;
  napi_handle_scope scope_ = nullptr;
};

napi_ref makeReference(napi_env env, napi_value value, std::uint32_t count);
void deleteReference(napi_env env, napi_ref reference);
// Releases a reference while the environment is being torn down, when
// nothing can be raised any more: a refusal is not reported.
void dropReference(napi_env env, napi_ref reference);
napi_value referenceValue(napi_env env, napi_ref reference);

// The environment's instance data, or null; `*failed` tells a failed read
// from none stored.
void* instanceData(napi_env env, bool* failed);
bool setInstanceData(napi_env env, void* data, napi_finalize finalize);

// Marks an object as carrying a native object of this module: only objects
// marked with `tag` are taken by unwrap.
bool tagObject(napi_env env, napi_value object, const napi_type_tag& tag);
// The native object bound to `object`, when the object is marked with `tag`.
// Null otherwise: the host's failure when nothing is bound to it, and
// TypeError "Illegal invocation" (what Node throws for a method called on an
// object that is not its class's) when what is bound belongs to someone
// else, such as another add-on.
void* unwrap(napi_env env, napi_value object, const napi_type_tag& tag);

// True when the build can hold `bytes` more for this call: a size its
// addresses can express and, on the WebAssembly build, whose memory has a
// fixed ceiling, memory it can still grow to. Otherwise raises Error "The
// input is too large for the memory of the WebAssembly build" ("The input is
// too large" on the native build, which 64-bit sizes never reach). Every
// size made of string lengths is summed in 64 bits and asked for here before
// storage of that size is made.
bool haveRoom(napi_env env, std::uint64_t bytes);

// The value's UTF-8 bytes; a non-string raises TypeError and yields none.
bool readString(napi_env env, napi_value value, std::string* out);
// The string's length in UTF-16 units, which the host answers without
// looking at the characters (its Latin-1 read asked without a buffer);
// false for a non-string. Each unit takes at least one UTF-8 byte, so a
// UTF-8 write into that many bytes delivers the whole string when it is
// ASCII, and otherwise stops at a whole character at or after the first one
// outside ASCII, every byte of which is 0x80 or above.
bool stringUnits(napi_env env, napi_value value, std::size_t* units);
// Writes at most `room` bytes of the string's UTF-8 encoding, whole
// characters only, to dest, which has room + 1 bytes (the host ends them
// with a zero byte), and returns the count written.
std::size_t writeUtf8(napi_env env, napi_value value, std::uint8_t* dest,
                      std::size_t room);
// Copies at most `room` of the string's UTF-16 units to dest, which has
// room + 1 units (the host ends them with a zero unit), and returns the
// count copied.
std::size_t readUtf16(napi_env env, napi_value value, char16_t* dest,
                      std::size_t room);
// The host's 32-bit conversion of a number; a non-number yields 0.
std::int32_t readInt32(napi_env env, napi_value value);
// true or false; anything else yields false.
bool readBool(napi_env env, napi_value value);
// A failed query yields napi_undefined.
napi_valuetype typeOf(napi_env env, napi_value value);
napi_value readProperty(napi_env env, napi_value object, const char* name);
void setProperty(napi_env env, napi_value object, const char* name,
                 napi_value value);
bool defineProperties(napi_env env, napi_value object, std::size_t count,
                      const napi_property_descriptor* properties);
napi_value globalObject(napi_env env);
// fn.call(self, ...args).
napi_value callFunction(napi_env env, napi_value self, napi_value fn,
                        std::size_t argc, const napi_value* args);

napi_value makeNumber(napi_env env, double value);
napi_value makeNull(napi_env env);
napi_value makeObject(napi_env env);
// A new Buffer holding a copy of exactly the given bytes.
napi_value makeBuffer(napi_env env, const std::uint8_t* data,
                      std::size_t size);
// A new Buffer of size bytes, not yet written, and where its bytes lie.
napi_value newBuffer(napi_env env, std::size_t size, std::uint8_t** data);

// A new Promise and its deferred.
napi_value makePromise(napi_env env, napi_deferred* deferred);
// Settles a Promise: rejected with the exception that is pending, which is
// taken, if one is; else resolved with result.
void settle(napi_env env, napi_deferred deferred, napi_value result);
// Creates and queues a work on the host's thread pool: `run` there, `done`
// on the calling thread afterwards, both given data. Null, with nothing
// left queued, when the host refuses.
napi_async_work queueWork(napi_env env, const char* name,
                          napi_async_execute_callback run,
                          napi_async_complete_callback done, void* data);
void deleteWork(napi_env env, napi_async_work work);

}  // namespace qxwire::host

#endif
