#include "main/qxhelper.h"

#include <cstring>
#include <string>

#include "codec/ascii.h"
#include "codec/utf16.h"
#include "format/triple.h"
#include "main/hostcall.h"
#include "token/generator.h"
#include "token/hostkey.h"
#include "token/token.h"

namespace qxwire {

// The binding records are read-only and shared by every environment, so
// there is nothing to attach to a class or to release with it.
const QXHelper::Run QXHelper::serializeRecord = &QXHelper::serialize;
const QXHelper::Run QXHelper::tokenRecord = &QXHelper::token;
const QXHelper::Run QXHelper::baseKeyRecord = &QXHelper::baseKey;
const QXHelper::Run QXHelper::codeRecord = &QXHelper::inPlace<Method::code>;
const QXHelper::Run QXHelper::parseRecord = &QXHelper::inPlace<Method::parse>;
const QXHelper::Run QXHelper::marshalRecord =
    &QXHelper::inPlace<Method::marshal>;

// A fixed random value that marks objects of this class: no other add-on
// marks its objects with it.
const napi_type_tag QXHelper::instanceTag{0x9d41c6a3e2b05f17u,
                                          0x5b3e8f02c47a91d6u};

namespace {

// Releases what an environment's record holds, when the environment is torn
// down.
void freeRecord(napi_env env, void* data, void* /*hint*/) {
  auto* record = static_cast<EnvironmentRecord*>(data);
  for (napi_ref reference : {record->constructor, record->sliceFunction}) {
    if (reference != nullptr) host::dropReference(env, reference);
  }
  for (QXHelper* instance : record->unbound) delete instance;
  delete record;
}

// Reads versions[name] as a string, removes its full stops and converts
// the digits with `convert` into *result. False once a failure has been
// raised.
template <typename T>
bool readVersion(napi_env env, napi_value versions, const char* name,
                 Conversion<T> (*convert)(const std::string&), T* result) {
  napi_value value = host::readProperty(env, versions, name);
  std::string version;
  if (value == nullptr || !host::readString(env, value, &version)) {
    return false;
  }
  const Conversion<T> converted = convert(digitString(version));
  if (converted.error != nullptr) host::raiseError(env, converted.error);
  *result = converted.value;
  return converted.error == nullptr;
}

// The storage a triple of `total` bytes is written into: the result's own
// Buffer from directBufferMin on, else the call's own, copied at the end.
// Null, with the failure raised, when the build cannot hold it or the host
// cannot make the Buffer.
struct TripleOut {
  Storage own;
  napi_value buffer = nullptr;
  std::uint8_t* data = nullptr;

  std::uint8_t* make(napi_env env, std::uint64_t total) {
    if (!host::haveRoom(env, total)) return nullptr;
    const size_t size = static_cast<size_t>(total);
    if (size < directBufferMin) return data = own.reserve(size);
    buffer = host::newBuffer(env, size, &data);
    return data;
  }
  napi_value result(napi_env env) {
    return buffer != nullptr ? buffer : host::makeBuffer(env, data, own.size());
  }
};

// A long first string is tried on this many bytes before anything else is
// written: a text outside ASCII then costs a short write, not a long one.
constexpr std::size_t probeBytes = 64;

// On the WebAssembly build the UTF-16 read is far slower than the UTF-8
// write, which the loader does with the engine's own encoder: there every
// text is written by the host.
#if defined(__wasm__)
constexpr bool unitsReadFast = false;
#else
constexpr bool unitsReadFast = true;
#endif

// Whether the first bytes written of a string outside ASCII hold a
// character above U+00FF (a lead byte of C4 or above). The host keeps a
// string of characters up to U+00FF at one byte a character: its UTF-16
// units are copied at memory speed and encoded here, several characters a
// step, much faster than the host's own UTF-8 write. That write is as fast
// as this encoder for scripts beyond, so a call whose first string outside
// ASCII shows such characters lets the host write them. Only speed depends
// on the guess: both ways give the same bytes.
bool beyondLatin1(const std::uint8_t* bytes, std::size_t size) {
  const std::size_t seen = size < probeBytes ? size : probeBytes;
  for (std::size_t i = 0; i < seen; ++i) {
    if (bytes[i] >= 0xC4) return true;
  }
  return false;
}

// A call with a string outside ASCII: each string is read into scratch
// storage, then goes straight to its place in the triple. With `units`,
// as its UTF-16 units, each string in one host call, which copies them at
// memory speed where the host's own UTF-8 write would encode them one
// character at a time; they are then counted and encoded here. Otherwise
// the host writes each into room of three bytes a unit, which holds any
// string, so that the write itself gives its UTF-8 length with no scan.
napi_value serializeWide(napi_env env, const napi_value* args, size_t* n,
                         const bool* readable, bool units) {
  const size_t width = units ? 2 : 3;
  std::uint64_t room = 0;
  for (size_t i = 0; i < 3; ++i) room += width * (std::uint64_t{n[i]} + 1);
  if (!host::haveRoom(env, room)) return nullptr;
  Storage scratch;
  std::uint8_t* piece = scratch.reserve(static_cast<size_t>(room));
  std::uint8_t* pieces[3];
  char16_t* read[3] = {nullptr, nullptr, nullptr};
  size_t bytes[3];
  for (size_t i = 0; i < 3; ++i) {
    pieces[i] = piece;
    piece += width * (n[i] + 1);
    if (!readable[i]) {
      n[i] = bytes[i] = 0;
    } else if (units) {
      read[i] = reinterpret_cast<char16_t*>(pieces[i]);
      n[i] = host::readUtf16(env, args[i], read[i], n[i]);
      bytes[i] = utf8LengthOfUtf16(read[i], n[i]);
    } else {
      bytes[i] = host::writeUtf8(env, args[i], pieces[i], 3 * n[i]);
    }
  }
  TripleOut out;
  std::uint8_t* const triple =
      out.make(env, 12 + std::uint64_t{bytes[0]} + bytes[1] + bytes[2]);
  if (triple == nullptr) return nullptr;
  if (units) {
    writeTripleOfUtf16(triple, read, n, bytes);
  } else {
    writeTriple(triple, pieces, bytes);
  }
  return out.result(env);
}

}  // namespace

napi_property_descriptor methodDescriptor(const char* name, const void* data,
                                          napi_callback entry,
                                          napi_property_attributes attributes) {
  napi_property_descriptor desc{};
  desc.utf8name = name;
  desc.method = entry;
  desc.attributes = attributes;
  desc.data = const_cast<void*>(data);
  return desc;
}

EnvironmentRecord* environmentRecord(napi_env env) {
  bool failed = false;
  void* data = host::instanceData(env, &failed);
  if (failed) return nullptr;
  if (data != nullptr) return static_cast<EnvironmentRecord*>(data);
  auto* record = new EnvironmentRecord();
  if (!host::setInstanceData(env, record, freeRecord)) {
    delete record;
    return nullptr;
  }
  return record;
}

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
  // The class machinery deletes an instance whose construction leaves an
  // exception pending. One that the host refused to bind with nothing
  // pending (a worker being stopped refuses every call, throws included)
  // belongs to no one, so its environment frees it at teardown.
  if (!IsEmpty() || host::exceptionPending(env)) return;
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
  if (!readVersion(env, versions, "node", convertInt32, &node) ||
      !readVersion(env, versions, "chrome", convertDouble, &chrome) ||
      !readVersion(env, versions, "napi", convertInt32, &napi)) {
    return;
  }
  hostKey_ = deriveHostKey(node, chrome, napi);
}

napi_value QXHelper::methodEntry(napi_env env, napi_callback_info cbinfo) {
  Napi::CallbackInfo info(env, cbinfo);
  void* native = host::unwrap(env, info.This(), instanceTag);
  if (native == nullptr) return nullptr;
  const Run run = *static_cast<const Run*>(info.Data());
  return (static_cast<QXHelper*>(native)->*run)(info);
}

napi_value QXHelper::serialize(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  if (info.Length() < 3) return host::refuse(env, "Wrong number of arguments");
  const napi_value args[3] = {info[0], info[1], info[2]};
  for (const napi_value arg : args) {
    if (host::typeOf(env, arg) != napi_string) {
      return host::refuse(env, "Wrong arguments");
    }
  }
  // The three UTF-16 lengths first, which the host answers without looking
  // at the characters: for ASCII strings they are the byte counts, so the
  // triple's size is known and each string is written once, where it goes.
  // A string whose length cannot be read is taken as empty.
  size_t n[3] = {0, 0, 0};
  bool readable[3];
  for (size_t i = 0; i < 3; ++i) {
    readable[i] = host::stringUnits(env, args[i], &n[i]);
  }
  // Whether a string showed a character outside ASCII, and whether what it
  // showed of itself goes beyond U+00FF.
  bool wide = false;
  bool beyond = false;
  if (readable[0] && n[0] > 4 * probeBytes) {
    std::uint8_t probe[probeBytes + 1];
    const size_t written = host::writeUtf8(env, args[0], probe, probeBytes);
    wide = written < probeBytes || !isAscii(probe, written);
    beyond = wide && beyondLatin1(probe, written);
  }
  if (!wide) {
    TripleOut out;
    std::uint8_t* const triple =
        out.make(env, 12 + std::uint64_t{n[0]} + n[1] + n[2]);
    if (triple == nullptr) return nullptr;
    const TriplePlaces places = triplePlaces(n[0], n[1]);
    std::uint8_t* const at[3] = {triple + places.a0, triple + places.a1,
                                 triple + places.a2};
    // Room for four bytes more than a string's UTF-16 length tells ASCII
    // from the rest without looking at the bytes: an ASCII string writes
    // exactly its length, and any other one, whose UTF-8 form is longer,
    // writes at least one byte more, since the write stops short of room
    // only before a character of at most four bytes. a0's extra room (and
    // its zero byte) falls on c's prefix and the first byte of c, both
    // written later, so it has it when c is not empty; a1's on a0's prefix
    // and a0's first byte, which it writes over only when it is not ASCII,
    // and then the triple is written again. a2 ends the triple and has no
    // room to spare, nor has a0 when c is empty: their bytes are looked at,
    // a2's as they are moved into place.
    const size_t extra[3] = {n[2] > 0 ? size_t{4} : 0, 4, 0};
    for (size_t i = 0; i < 3 && !wide; ++i) {
      if (!readable[i]) continue;
      const size_t written =
          host::writeUtf8(env, args[i], at[i], n[i] + extra[i]);
      wide = written != n[i] ||
             (i == 0 && extra[0] == 0 && !isAscii(at[0], written));
      beyond = wide && beyondLatin1(at[i], written);
    }
    if (!wide) {
      if (finishTriple(triple, n[0], n[1], n[2])) return out.result(env);
      beyond = beyondLatin1(at[2] + 1, n[2]);
    }
  }
  return serializeWide(env, args, n, readable, unitsReadFast && !beyond);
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

template <Method method>
napi_value QXHelper::inPlace(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  Job job(method);
  if (!readArguments(env, info, job, false)) return host::makeNull(env);
  if (!prepareResult(env, job)) return nullptr;
  runJob(job);
  return makeResult(env, job);
}

}  // namespace qxwire
