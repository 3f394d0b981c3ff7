#ifndef QXWIRE_MAIN_PROMISES_H
#define QXWIRE_MAIN_PROMISES_H

#include <node_api.h>

#include "main/qxhelper.h"

namespace qxwire {

// Defines codeAsync, marshalAsync and parseAsync on exports, not
// enumerable, beside QXHelper: the forms of code, marshal and parse that
// read their arguments at the call, exactly as the methods do, and then
// decode and checksum on the host's thread pool, settling a Promise with
// the method's result. A failed read throws at the call what the method
// would throw; the package entry turns that into a rejected Promise. The
// forms keep the slice function for long texts in the environment's record
// (null when there is none, and then long texts are read in one piece). A
// failure is raised.
void definePromiseForms(napi_env env, napi_value exports,
                        EnvironmentRecord* record);

}  // namespace qxwire

#endif
