#include "main/hostfast.h"

#include "main/hostcall.h"

namespace qxwire::host {

bool stringUnits(napi_env env, napi_value value, std::size_t* units) {
  *units = 0;
  if (napi_get_value_string_latin1(env, value, nullptr, 0, units) !=
      napi_ok) {
    raiseFailure(env);
    *units = 0;
    return false;
  }
  return true;
}

bool writeUtf8(napi_env env, napi_value value, std::uint8_t* dest,
               std::size_t room, std::size_t* written) {
  *written = 0;
  if (napi_get_value_string_utf8(env, value, reinterpret_cast<char*>(dest),
                                 room + 1, written) != napi_ok) {
    raiseFailure(env);
    *written = 0;
    return false;
  }
  return true;
}

ByteVector readBase64Text(napi_env env, napi_value value,
                          std::size_t offset) {
  ByteVector text;
  std::size_t units = 0;
  if (!stringUnits(env, value, &units)) {
    text.resize(offset);
    return text;
  }
  // Sized once, for the offset, the bytes and the host's terminating zero,
  // which is then cut off.
  text.resize(offset + units + 1);
  std::size_t written = 0;
  writeUtf8(env, value, text.data() + offset, units, &written);
  text.resize(offset + written);
  return text;
}

napi_value newBuffer(napi_env env, std::size_t size, std::uint8_t** data) {
  napi_value result = nullptr;
  void* bytes = nullptr;
  if (napi_create_buffer(env, size, &bytes, &result) != napi_ok) {
    raiseFailure(env);
    *data = nullptr;
    return nullptr;
  }
  *data = static_cast<std::uint8_t*>(bytes);
  return result;
}

}  // namespace qxwire::host
