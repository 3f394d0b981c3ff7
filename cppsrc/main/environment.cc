/*
 * Keeps one EnvironmentRecord per environment as the host's instance data, created on the first
 * request and handed to the host together with freeRecord, which releases what it holds.
 */
#include "main/environment.h"

#include "main/hostcall.h"
#include "main/qxhelper.h"

namespace qxwire {
namespace {

void freeRecord(napi_env env, void* data, void* /*hint*/) {
  auto* record = static_cast<EnvironmentRecord*>(data);
  for (napi_ref reference : {record->constructor, record->sliceFunction}) {
    if (reference != nullptr) host::dropReference(env, reference);
  }
  // An instance deleted elsewhere must have left unbound by then, or it is deleted twice.
  for (QXHelper* instance : record->unbound) delete instance;
  delete record;
}

}  // namespace

EnvironmentRecord* environmentRecord(napi_env env) {
  bool failed = false;
  void* data = host::instanceData(env, &failed);
  // A failed lookup is not an empty slot: going on could replace a record already in use.
  if (failed) return nullptr;
  if (data != nullptr) return static_cast<EnvironmentRecord*>(data);
  auto* record = new EnvironmentRecord();
  // The host has not taken the record if this fails, so it is deleted here and callers get null.
  if (!host::setInstanceData(env, record, freeRecord)) {
    delete record;
    return nullptr;
  }
  return record;
}

}  // namespace qxwire
