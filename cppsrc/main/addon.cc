// Module registration: the load-time record handed to the host, and the
// register function that the host runs once per environment.

#include <node_api.h>

#include "main/hostcall.h"
#include "main/promises.h"
#include "main/qxhelper.h"

namespace qxwire {
namespace {

napi_value registerModule(napi_env env, napi_value exports) {
  host::HandleScope scope(env);
  napi_value constructor = QXHelper::Define(env);
  napi_ref reference = constructor == nullptr
                           ? nullptr
                           : host::makeReference(env, constructor, 1);
  EnvironmentRecord* record = environmentRecord(env);
  if (record != nullptr) {
    // A second run in the same environment replaces its earlier class.
    if (record->constructor != nullptr) {
      host::deleteReference(env, record->constructor);
    }
    record->constructor = reference;
  } else if (reference != nullptr) {
    // With nowhere to keep the reference, it is released at once rather
    // than left to leak: the environment could never release it.
    host::deleteReference(env, reference);
  }
  host::setProperty(env, exports, "QXHelper", constructor);
  definePromiseForms(env, exports, record);
  return exports;
}

}  // namespace
}  // namespace qxwire

#if defined(__wasm__)

// A WebAssembly instance has no load-time initialisers that a host could
// watch for: the runtime that instantiates it calls this export once per
// environment instead, and it runs the same register function.
extern "C" __attribute__((visibility("default"))) napi_value
napi_register_wasm_v1(napi_env env, napi_value exports) {
  return qxwire::registerModule(env, exports);
}

#else

// The registration record, handed to the host by a static initialiser when
// the file is loaded. The initialiser's pointer, _register_addon_, is the one
// symbol the file exports.
extern "C" {

static napi_module qxwireModule = {
    NAPI_MODULE_VERSION,      // 1
    0,                        // flags
    __FILE__,                 // file name
    qxwire::registerModule,   // register function
    "addon",                  // module name
    nullptr,                  // private data
    {nullptr, nullptr, nullptr, nullptr},
};

static void registerAddon(void) { napi_module_register(&qxwireModule); }

#if defined(_MSC_VER)
#pragma section(".CRT$XCU", read)
__declspec(dllexport, allocate(".CRT$XCU")) void(__cdecl* _register_addon_)(
    void) = registerAddon;
#elif defined(_WIN32)
__declspec(dllexport) __attribute__((used, section(".CRT$XCU"))) void (
    *_register_addon_)(void) = registerAddon;
#elif defined(__APPLE__)
__attribute__((visibility("default"), used,
               section("__DATA,__mod_init_func"))) void (*_register_addon_)(
    void) = registerAddon;
#else
__attribute__((visibility("default"), used, section(".init_array"))) void (
    *_register_addon_)(void) = registerAddon;
#endif

}  // extern "C"

#endif  // __wasm__
