// Module registration: the load-time record handed to the host, and the
// register function that the host runs once per environment.

#include <node_api.h>

#include "main/environment.h"
#include "main/hostcall.h"
#include "main/promises.h"
#include "main/qxhelper.h"

namespace qxwire {

namespace {

void freeRecord(napi_env env, void* data, void* /*hint*/) {
  auto* record = static_cast<EnvironmentRecord*>(data);
  // Nothing can be raised during teardown, so a failed release is not
  // reported.
  if (record->constructor != nullptr) {
    napi_delete_reference(env, record->constructor);
  }
  for (QXHelper* instance : record->unbound) delete instance;
  delete record;
}

}  // namespace

EnvironmentRecord* environmentRecord(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) {
    host::raiseFailure(env);
    return nullptr;
  }
  if (data != nullptr) return static_cast<EnvironmentRecord*>(data);
  auto* record = new EnvironmentRecord();
  if (napi_set_instance_data(env, record, freeRecord, nullptr) != napi_ok) {
    host::raiseFailure(env);
    delete record;
    return nullptr;
  }
  return record;
}

namespace {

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
  if (EnvironmentRecord* record = environmentRecord(env)) {
    // A second run in the same environment replaces its earlier class.
    if (record->constructor != nullptr &&
        napi_delete_reference(env, record->constructor) != napi_ok) {
      host::raiseFailure(env);
    }
    record->constructor = reference;
  } else if (reference != nullptr &&
             napi_delete_reference(env, reference) != napi_ok) {
    // With nowhere to keep the reference, it is released at once rather
    // than left to leak: the environment could never release it.
    host::raiseFailure(env);
  }
  host::setProperty(env, exports, "QXHelper", constructor);
  definePromiseForms(env, exports);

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
