#include "main/qxhelper.h"

#include <string>

#include "codec/base64.h"
#include "codec/crc32.h"
#include "format/frame.h"
#include "format/triple.h"
#include "main/environment.h"
#include "main/hostcall.h"
#include "token/generator.h"
#include "token/hostkey.h"
#include "token/token.h"

namespace qxwire {

// The binding records are read-only and shared by every environment, so
// there is nothing to attach to a class or to release with it.
const QXHelper::MethodRecord QXHelper::serializeRecord{&QXHelper::serialize};
const QXHelper::MethodRecord QXHelper::tokenRecord{&QXHelper::token};
const QXHelper::MethodRecord QXHelper::baseKeyRecord{&QXHelper::baseKey};
const QXHelper::MethodRecord QXHelper::codeRecord{&QXHelper::code};
const QXHelper::MethodRecord QXHelper::parseRecord{&QXHelper::parse};
const QXHelper::MethodRecord QXHelper::marshalRecord{&QXHelper::marshal};

// A fixed random value that marks objects of this class: no other add-on
// marks its objects with it.
const napi_type_tag QXHelper::instanceTag{0x9d41c6a3e2b05f17u,
                                          0x5b3e8f02c47a91d6u};

namespace {

napi_property_descriptor methodDescriptor(const char* name, const void* record,
                                          napi_callback entry) {
  napi_property_descriptor desc{};
  desc.utf8name = name;
  desc.method = entry;
  desc.attributes = napi_default;  // not writable, enumerable or configurable
  desc.data = const_cast<void*>(record);
  return desc;
}

// Reads versions[name] as a string and removes its full stops. False once a
// failure has been raised.
bool readDigits(napi_env env, napi_value versions, const char* name,
                std::string* digits) {
  napi_value value = host::readProperty(env, versions, name);
  std::string version;
  if (value == nullptr || !host::readString(env, value, &version)) {
    return false;
  }
  *digits = digitString(version);
  return true;
}

bool readVersionInt(napi_env env, napi_value versions, const char* name,
                    std::int32_t* result) {
  std::string digits;
  if (!readDigits(env, versions, name, &digits)) return false;
  const Conversion<std::int32_t> converted = convertInt32(digits);
  if (converted.error != nullptr) {
    host::raiseError(env, converted.error);
    return false;
  }
  *result = converted.value;
  return true;
}

bool readVersionDouble(napi_env env, napi_value versions, const char* name,
                       double* result) {
  std::string digits;
  if (!readDigits(env, versions, name, &digits)) return false;
  const Conversion<double> converted = convertDouble(digits);
  if (converted.error != nullptr) {
    host::raiseError(env, converted.error);
    return false;
  }
  *result = converted.value;
  return true;
}

}  // namespace

Napi::Function QXHelper::Define(napi_env env) {
  return DefineClass(
      env, "QXHelper",
      {
          methodDescriptor("serialize", &serializeRecord, methodEntry),
          methodDescriptor("token", &tokenRecord, methodEntry),
          methodDescriptor("baseKey", &baseKeyRecord, methodEntry),
          methodDescriptor("code", &codeRecord, methodEntry),
          methodDescriptor("parse", &parseRecord, methodEntry),
          methodDescriptor("marshal", &marshalRecord, methodEntry),
      });
}

Napi::Value QXHelper::OnCalledAsFunction(const Napi::CallbackInfo& info) {
  host::throwTypeError(info.Env(),
                       "Class constructors cannot be invoked without 'new'");
  return Napi::Value();
}

QXHelper::QXHelper(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<QXHelper>(info) {
  napi_env env = info.Env();
  // Only objects marked as this class's are taken by the method entry.
  if (!IsEmpty()) host::tagObject(env, info.This(), instanceTag);
  {
    host::HandleScope scope(env);
    construct(env, info[0]);
  }
  if (IsEmpty()) keepUnbound(env);
}

void QXHelper::keepUnbound(napi_env env) {
  // The class machinery deletes an instance whose construction leaves an
  // exception pending. One that the host refused to bind with nothing
  // pending (a worker being stopped refuses every call, throws included)
  // belongs to no one, so its environment frees it at teardown.
  if (host::exceptionPending(env)) return;
  if (EnvironmentRecord* record = environmentRecord(env)) {
    record->unbound.push_back(this);
  }
}

void QXHelper::construct(napi_env env, napi_value process) {
  napi_value versions = host::readProperty(env, process, "versions");
  if (versions == nullptr) return;
  std::int32_t node = 0;
  std::int32_t napi = 0;
  double chrome = 0;
  if (!readVersionInt(env, versions, "node", &node) ||
      !readVersionDouble(env, versions, "chrome", &chrome) ||
      !readVersionInt(env, versions, "napi", &napi)) {
    return;
  }
  hostKey_ = deriveHostKey(node, chrome, napi);
}

napi_value QXHelper::methodEntry(napi_env env, napi_callback_info cbinfo) {
  Napi::CallbackInfo info(env, cbinfo);
  void* native = host::unwrap(env, info.This(), instanceTag);
  if (native == nullptr) return nullptr;
  const auto* record = static_cast<const MethodRecord*>(info.Data());
  return (static_cast<QXHelper*>(native)->*(record->run))(info);
}

napi_value QXHelper::serialize(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  if (info.Length() < 3) return host::refuse(env, "Wrong number of arguments");
  for (size_t i = 0; i < 3; ++i) {
    if (!host::isString(env, info[i])) {
      return host::refuse(env, "Wrong arguments");
    }
  }
  // Read in the order 0, 1, 2, each string straight into the one vector
  // that becomes the result.
  TripleWriter triple;
  std::uint64_t written = 12;
  for (size_t i = 0; i < 3; ++i) {
    size_t length = 0;
    size_t copied = 0;
    // While the triple's vector grows it may hold, for a moment, up to three
    // times the bytes of the triple so far.
    if (host::stringLength(env, info[i], &length) &&
        host::haveRoom(env, 3 * (written + length))) {
      copied = host::copyString(env, info[i], triple.room(length, 1), length);
    }
    written += copied;
    triple.done(copied);
  }
  return host::makeBuffer(env, triple.take());
}

napi_value QXHelper::token(const Napi::CallbackInfo& info) {
  return host::makeBuffer(info.Env(), makeToken(hostKey_));
}

napi_value QXHelper::baseKey(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  if (info.Length() < 1) return host::refuse(env, "Wrong number of arguments");
  return host::makeNumber(env, timeSeededDraw());
}

napi_value QXHelper::code(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  // Decoded in place: the bytes never need more room than their text.
  ByteVector bytes = host::readBytes(env, info[0]);
  const size_t size = base64Decode(bytes.data(), bytes.size(), bytes.data());
  return host::makeNumber(env, crc32(bytes.data(), size));
}

napi_value QXHelper::parse(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  if (info.Length() < 1) return host::refuse(env, "Wrong number of arguments");
  ByteVector frame = host::readBytes(env, info[0]);
  frame.resize(base64Decode(frame.data(), frame.size(), frame.data()));
  napi_value result = host::makeObject(env);
  if (result == nullptr) return nullptr;
  // Each field is copied into its Buffer from where it lies in the frame.
  const FrameLayout at = frameLayout(frame.size());
  const auto field = [&](const FrameSpan& span) {
    return host::makeBuffer(env, frame.data() + span.offset, span.size);
  };
  host::setProperty(env, result, "crc", field(at.crc));
  host::setProperty(env, result, "key", field(at.key));
  host::setProperty(env, result, "compressed", field(at.compressed));
  host::setProperty(env, result, "body", field(at.body));
  return result;
}

napi_value QXHelper::marshal(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  // All three reads are made, in order, before anything is decoded; each
  // failure is raised as it happens and the last one is what the caller sees.
  // The text is read behind room for the header, so that the body decodes
  // in place into the frame that is returned.
  ByteVector frame = host::readBytes(env, info[0], frameHeaderSize);
  const std::int32_t key = host::readInt32(env, info[1]);
  const bool compressed = host::readBool(env, info[2]);
  completeFrame(frame, key, compressed);
  return host::makeBuffer(env, frame);
}

}  // namespace qxwire
