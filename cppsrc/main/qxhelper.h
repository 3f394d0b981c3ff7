#ifndef QXWIRE_MAIN_QXHELPER_H
#define QXWIRE_MAIN_QXHELPER_H

#include <napi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "main/job.h"

namespace qxwire {

// The module's one class. Each object carries a native instance whose only
// state is the host key derived at construction from process.versions.
class QXHelper : public Napi::ObjectWrap<QXHelper> {
 public:
  // Defines the class with its six methods, in their published order.
  static Napi::Function Define(napi_env env);

  explicit QXHelper(const Napi::CallbackInfo& info);

  // Called by the class machinery when QXHelper(...) is called without new.
  static Napi::Value OnCalledAsFunction(const Napi::CallbackInfo& info);

 private:
  // A method's binding record: the method to run.
  using Run = napi_value (QXHelper::*)(const Napi::CallbackInfo& info);
  // Marks the objects whose native instance is a QXHelper.
  static const napi_type_tag instanceTag;
  static const Run serializeRecord, tokenRecord, baseKeyRecord, codeRecord,
      parseRecord, marshalRecord;

  // Shared native callback of all six methods: finds the native instance
  // behind `this` and runs the method named by the callback data. A receiver
  // that is not an object of this class does not run the method.
  static napi_value methodEntry(napi_env env, napi_callback_info cbinfo);

  // Reads versions.node, .chrome and .napi of the argument, in that order,
  // stopping at the first failure; sets the host key when all succeed.
  void construct(napi_env env, napi_value process);

  napi_value serialize(const Napi::CallbackInfo& info);
  napi_value token(const Napi::CallbackInfo& info);
  napi_value baseKey(const Napi::CallbackInfo& info);
  // code, marshal and parse: the method's job, its three steps in place.
  template <Method method>
  napi_value inPlace(const Napi::CallbackInfo& info);

  std::int32_t hostKey_ = 0;
};

// What the module keeps per environment (main thread, every worker, every
// further load of the file), in that environment's instance data. The host
// runs the instance-data finaliser when the environment is torn down, which
// releases the references it holds and frees the instances listed
// in `unbound`: a reference may only be released in the environment that
// made it, and nothing else would free them.
struct EnvironmentRecord {
  // Strong reference to this environment's class constructor.
  napi_ref constructor = nullptr;
  // Strong reference to String.prototype.slice as it was when the Promise
  // forms were first defined in this environment; they cut long texts with
  // it (slices.cc).
  napi_ref sliceFunction = nullptr;
  // Native instances whose binding to their object the host refused without
  // raising anything (a worker that is being stopped refuses every call):
  // no finaliser will ever run for them.
  std::vector<QXHelper*> unbound;
};

// A method property: `entry` called with `data`; by default not writable,
// enumerable or configurable.
napi_property_descriptor methodDescriptor(
    const char* name, const void* data, napi_callback entry,
    napi_property_attributes attributes = napi_default);

// The environment's record, made and stored on first use. Null, with the
// failure raised, when the host cannot read or store instance data.
EnvironmentRecord* environmentRecord(napi_env env);

}  // namespace qxwire

#endif
