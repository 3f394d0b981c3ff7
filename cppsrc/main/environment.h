#ifndef QXWIRE_MAIN_ENVIRONMENT_H
#define QXWIRE_MAIN_ENVIRONMENT_H

#include <node_api.h>

#include <vector>

namespace qxwire {

class QXHelper;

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

// The environment's record, made and stored on first use. Null, with the
// failure raised, when the host cannot read or store instance data.
EnvironmentRecord* environmentRecord(napi_env env);

}  // namespace qxwire

#endif
