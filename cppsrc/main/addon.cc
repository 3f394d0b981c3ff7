// Module registration: the load-time record handed to the host, and the
// register function that the host runs once per environment.

#include <node_api.h>

#include "main/hostcall.h"
#include "main/qxhelper.h"

namespace qxwire {
namespace {

// Each environment (main thread, every worker, every further load of the
// file) keeps its own strong reference to its class constructor, because a
// reference may only be released in the environment that made it. The slot
// lives in the environment's instance data and is freed with it; the
// reference itself is left to the host's teardown of that environment.
struct ConstructorSlot {
  napi_ref constructor = nullptr;
};

void freeSlot(napi_env /*env*/, void* data, void* /*hint*/) {
  delete static_cast<ConstructorSlot*>(data);
}

ConstructorSlot* environmentSlot(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) {
    host::raiseFailure(env);
    return nullptr;
  }
  if (data != nullptr) return static_cast<ConstructorSlot*>(data);
  auto* slot = new ConstructorSlot();
  if (napi_set_instance_data(env, slot, freeSlot, nullptr) != napi_ok) {
    host::raiseFailure(env);
    delete slot;
    return nullptr;
  }
  return slot;
}

napi_value registerModule(napi_env env, napi_value exports) {
  napi_handle_scope scope = nullptr;
  if (napi_open_handle_scope(env, &scope) != napi_ok) {
    host::raiseFailure(env);
    scope = nullptr;
  }

  napi_value constructor = QXHelper::Define(env);
  napi_ref reference = nullptr;
  if (constructor != nullptr &&
      napi_create_reference(env, constructor, 1, &reference) != napi_ok) {
    host::raiseFailure(env);
    reference = nullptr;
  }
  if (ConstructorSlot* slot = environmentSlot(env)) {
    // A second run in the same environment replaces its earlier class.
    if (slot->constructor != nullptr &&
        napi_delete_reference(env, slot->constructor) != napi_ok) {
      host::raiseFailure(env);
    }
    slot->constructor = reference;
  }
  host::setProperty(env, exports, "QXHelper", constructor);

  if (scope != nullptr && napi_close_handle_scope(env, scope) != napi_ok) {
    host::raiseFailure(env);
  }
  return exports;
}

}  // namespace
}  // namespace qxwire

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
