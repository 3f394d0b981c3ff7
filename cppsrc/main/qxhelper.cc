#include "main/qxhelper.h"

#include <cstring>
#include <string>
#include <string_view>

#include "codec/base64.h"
#include "codec/crc32.h"
#include "format/frame.h"
#include "format/triple.h"
#include "main/environment.h"
#include "main/hostcall.h"
#include "main/hostfast.h"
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
  // The three UTF-16 lengths first, which the host answers without looking
  // at the characters: for ASCII strings they are the byte counts, so the
  // triple's size is known and each string is written once, where it goes,
  // into the result's own Buffer (or, for a short triple, into storage on
  // the stack that is then copied into one).
  size_t units[3] = {0, 0, 0};
  bool readable[3];
  for (size_t i = 0; i < 3; ++i) {
    readable[i] = host::stringUnits(env, info[i], &units[i]);
  }
  const size_t total = 12 + units[0] + units[1] + units[2];
  std::uint8_t small[1024];
  ByteVector large;
  std::uint8_t* out = small;
  napi_value result = nullptr;
  if (total >= host::directBufferMin) {
    result = host::newBuffer(env, total, &out);
    if (result == nullptr) return nullptr;
  } else if (total >= sizeof small) {
    if (!host::haveRoom(env, total)) return nullptr;
    large.resize(total);
    out = large.data();
  }
  const TriplePlaces places = triplePlaces(units[0], units[1]);
  std::uint8_t* const at[3] = {out + places.a0, out + places.a1,
                               out + places.a2};
  // Room for four bytes more than a string's UTF-16 length tells ASCII from
  // the rest without looking at the bytes: an ASCII string writes exactly
  // its length, and any other one, whose UTF-8 form is longer, writes at
  // least one byte more, since the write stops short of room only before a
  // character of at most four bytes. a0's extra room (and its zero byte)
  // falls on c's prefix and the first byte of c, both written later, so it
  // has it when c is not empty; a1's on a0's prefix and a0's first byte,
  // which is put back after the write. a2 ends the triple and has no room
  // to spare: its bytes are looked at.
  const size_t extra[3] = {units[2] > 0 ? size_t{4} : 0, 4, 0};
  // Where each string's bytes are: in place, or, for a string outside
  // ASCII, in a vector of its own after an exact read.
  ByteVector exact[3];
  std::string_view bytes[3];
  bool inPlace = true;
  for (size_t i = 0; i < 3; ++i) {
    size_t written = 0;
    const std::uint8_t a0First = i == 1 && units[0] > 0 ? *at[0] : 0;
    const bool wrote =
        readable[i] &&
        host::writeUtf8(env, info[i], at[i], units[i] + extra[i], &written);
    if (i == 1 && units[0] > 0) *at[0] = a0First;
    if (!wrote) {
      inPlace = false;
      continue;
    }
    if (written == units[i] && (extra[i] != 0 || isAscii(at[i], written))) {
      bytes[i] = {reinterpret_cast<const char*>(at[i]), written};
      continue;
    }
    inPlace = false;
    exact[i] = host::readBytes(env, info[i]);
    bytes[i] = {reinterpret_cast<const char*>(exact[i].data()),
                exact[i].size()};
  }
  if (!inPlace) {
    if (!host::haveRoom(env, 12 + std::uint64_t{bytes[0].size()} +
                                 bytes[1].size() + bytes[2].size())) {
      return nullptr;
    }
    return host::makeBuffer(env, buildTriple(bytes[0], bytes[1], bytes[2]));
  }
  finishTriple(out, units[0], units[1], units[2]);
  return result != nullptr ? result : host::makeBuffer(env, out, total);
}

napi_value QXHelper::token(const Napi::CallbackInfo& info) {
  // Laid out on the stack and copied into its Buffer: nothing allocated but
  // the Buffer.
  std::uint8_t bytes[12];
  writeToken(bytes, hostKey_);
  return host::makeBuffer(info.Env(), bytes, sizeof bytes);
}

napi_value QXHelper::baseKey(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  if (info.Length() < 1) return host::refuse(env, "Wrong number of arguments");
  return host::makeNumber(env, timeSeededDraw());
}

napi_value QXHelper::code(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  // Decoded in place: the bytes never need more room than their text.
  host::Base64Text bytes(env, info[0]);
  const size_t size = base64Decode(bytes.data(), bytes.size(), bytes.data());
  return host::makeNumber(env, crc32(bytes.data(), size));
}

napi_value QXHelper::parse(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  if (info.Length() < 1) return host::refuse(env, "Wrong number of arguments");
  host::Base64Text text(env, info[0]);
  const size_t unpadded = base64Unpadded(text.data(), text.size());
  const size_t predicted = base64DecodedBound(unpadded);
  std::uint8_t head[frameHeadBytes];
  if (predicted >= frameHeaderSize &&
      predicted - frameHeaderSize >= host::directBufferMin &&
      decodeFrameHead(text.data(), unpadded, head)) {
    return parseLong(env, text.data(), unpadded, head);
  }
  const size_t frameSize = base64Decode(text.data(), text.size(), text.data());
  napi_value result = host::makeObject(env);
  if (result == nullptr) return nullptr;
  // Each field is copied into its Buffer from where it lies in the frame.
  const FrameLayout at = frameLayout(frameSize);
  const auto field = [&](const FrameSpan& span) {
    return host::makeBuffer(env, text.data() + span.offset, span.size);
  };
  host::setProperty(env, result, "crc", field(at.crc));
  host::setProperty(env, result, "key", field(at.key));
  host::setProperty(env, result, "compressed", field(at.compressed));
  host::setProperty(env, result, "body", field(at.body));
  return result;
}

napi_value QXHelper::parseLong(napi_env env, const std::uint8_t* text,
                               size_t unpadded, const std::uint8_t* head) {
  napi_value result = host::makeObject(env);
  if (result == nullptr) return nullptr;
  // The header fields from the decoded head; the body decoded straight into
  // its Buffer, at the size of a clean text, and copied to one of its true
  // size only when the text turns out not to be clean.
  const FrameLayout at = frameLayout(frameHeadBytes);
  const auto field = [&](const FrameSpan& span) {
    return host::makeBuffer(env, head + span.offset, span.size);
  };
  host::setProperty(env, result, "crc", field(at.crc));
  host::setProperty(env, result, "key", field(at.key));
  host::setProperty(env, result, "compressed", field(at.compressed));
  const size_t predicted =
      base64DecodedBound(unpadded) - frameHeaderSize;
  std::uint8_t* body = nullptr;
  napi_value value = host::newBuffer(env, predicted, &body);
  if (value != nullptr) {
    body[0] = head[frameHeaderSize];
    const size_t size =
        1 + base64Decode(text + frameHeadChars,
                         unpadded - frameHeadChars, body + 1);
    if (size != predicted) value = host::makeBuffer(env, body, size);
  }
  host::setProperty(env, result, "body", value);
  return result;
}

napi_value QXHelper::marshal(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  // All three reads are made, in order, before anything is decoded; each
  // failure is raised as it happens and the last one is what the caller sees.
  // The text is read behind room for the header, so that a short body
  // decodes in place into the frame that is then copied into its Buffer.
  host::Base64Text frame(env, info[0], frameHeaderSize);
  const std::int32_t key = host::readInt32(env, info[1]);
  const bool compressed = host::readBool(env, info[2]);
  std::uint8_t* const text = frame.data() + frameHeaderSize;
  const size_t unpadded = base64Unpadded(text, frame.size() - frameHeaderSize);
  const size_t predicted = frameHeaderSize + base64DecodedBound(unpadded);
  if (predicted < host::directBufferMin) {
    // writeFrame decodes in place: the body never overtakes its text.
    return host::makeBuffer(
        env, frame.data(),
        writeFrame(frame.data(), text, unpadded, key, compressed));
  }
  // A long frame is decoded straight into its Buffer, at the size of a
  // clean text, and copied to one of its true size only when the text turns
  // out not to be clean.
  std::uint8_t* out = nullptr;
  napi_value result = host::newBuffer(env, predicted, &out);
  if (result == nullptr) return nullptr;
  const size_t size = writeFrame(out, text, unpadded, key, compressed);
  if (size == predicted) return result;
  return host::makeBuffer(env, out, size);
}

}  // namespace qxwire
