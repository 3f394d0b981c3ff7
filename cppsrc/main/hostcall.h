#ifndef QXWIRE_MAIN_HOSTCALL_H
#define QXWIRE_MAIN_HOSTCALL_H

// The small set of helpers through which the binding talks to Node-API:
// handle scopes, references, instance data, binding native objects to their
// objects and finding them again, reading arguments without coercion, making
// results, and raising failures. No other file of the binding calls Node-API
// itself. A failed host call raises its JavaScript exception at once and
// yields a neutral value (empty string, 0, false, or an empty handle), so
// that a method runs on to its end and the caller receives the pending
// exception.
//
// Napi::Error::New is not used: it lets any pending exception win, while
// here a failure with a status of its own replaces a stray pending one.

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/bytes.h"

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

// A reference to value with the given count; null, with the failure raised,
// when the host cannot make one.
napi_ref makeReference(napi_env env, napi_value value, std::uint32_t count);
// Releases a reference; a refusal is raised.
void deleteReference(napi_env env, napi_ref reference);
// Releases a reference while the environment is being torn down, when
// nothing can be raised any more: a refusal is not reported.
void dropReference(napi_env env, napi_ref reference);

// The environment's instance data, or null (with the failure raised when the
// host cannot read it). `*failed` tells the two apart.
void* instanceData(napi_env env, bool* failed);
// Stores the environment's instance data with its finaliser; false, with the
// failure raised, when the host refuses.
bool setInstanceData(napi_env env, void* data, napi_finalize finalize);

// Marks an object as carrying a native object of this module: only objects
// marked with `tag` are taken by unwrap. False, with the failure raised,
// when the host refuses.
bool tagObject(napi_env env, napi_value object, const napi_type_tag& tag);
// The native object bound to `object`, when the object is marked with `tag`.
// Null, with a failure raised, otherwise: the host's failure when nothing is
// bound to it, and TypeError "Illegal invocation" (what Node throws for a
// method called on an object that is not its class's) when what is bound
// belongs to someone else, such as another add-on.
void* unwrap(napi_env env, napi_value object, const napi_type_tag& tag);

// The value's UTF-8 bytes, telling whether the read succeeded; a non-string
// raises TypeError and yields "".
bool readString(napi_env env, napi_value value, std::string* out);
// The value's UTF-8 bytes in a new vector, after `offset` bytes left
// unwritten for the caller: one allocation, the bytes written once, by the
// host. A non-string raises TypeError and yields just the offset bytes.
ByteVector readBytes(napi_env env, napi_value value, std::size_t offset = 0);
// The two halves of that read, for a caller that places the bytes itself.
// stringLength: the UTF-8 length; false, with the failure raised, for a
// non-string. copyString: copies the bytes to dest, which has room for
// length + 1 (the host ends them with a zero byte); returns the count
// copied, or 0 with the failure raised.
bool stringLength(napi_env env, napi_value value, std::size_t* length);
std::size_t copyString(napi_env env, napi_value value, std::uint8_t* dest,
                       std::size_t length);
// True when the module can take `bytes` more of memory for this call.
// Only the WebAssembly build, whose memory has a fixed ceiling, asks: there
// a call that needs more raises an Error and yields false.
#if defined(__wasm__)
bool haveRoom(napi_env env, std::uint64_t bytes);
#else
inline bool haveRoom(napi_env, std::uint64_t) { return true; }
#endif
// The host's 32-bit conversion of a number; a non-number yields 0.
std::int32_t readInt32(napi_env env, napi_value value);
// true or false; anything else yields false.
bool readBool(napi_env env, napi_value value);
// True when the value is a primitive string; a failed query yields false.
bool isString(napi_env env, napi_value value);
// The named property of object, or an empty handle when the read fails.
napi_value readProperty(napi_env env, napi_value object, const char* name);

napi_value makeNumber(napi_env env, double value);
napi_value makeNull(napi_env env);
napi_value makeObject(napi_env env);
// A new Buffer holding a copy of exactly the given bytes.
napi_value makeBuffer(napi_env env, const ByteVector& bytes);
napi_value makeBuffer(napi_env env, const std::uint8_t* data,
                      std::size_t size);
// Sets object[name] = value; a failure is raised.
void setProperty(napi_env env, napi_value object, const char* name,
                 napi_value value);

}  // namespace qxwire::host

#endif
