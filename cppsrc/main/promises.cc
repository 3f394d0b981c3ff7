#include "main/promises.h"

#include <memory>

#include "main/hostcall.h"
#include "main/job.h"
#include "main/slices.h"

namespace qxwire {
namespace {

// One call of a Promise form: the method's job, the work that runs its
// byte work on the thread pool, and the Promise that its result settles.
struct Task {
  explicit Task(Method method) : job(method) {}
  Job job;
  napi_async_work work = nullptr;
  napi_deferred deferred = nullptr;
  // The result's Buffer (job.direct), held across the hand-over.
  napi_ref kept = nullptr;
};

// Releases the references the task holds.
void release(napi_env env, Task& task) {
  for (napi_ref* ref : {&task.job.holder, &task.kept}) {
    if (*ref != nullptr) host::deleteReference(env, *ref);
    *ref = nullptr;
  }
}

// Settles the task's Promise, if it still has one: rejected with the
// exception that is pending, if one is, else resolved with result.
void settleTask(napi_env env, Task& task, napi_value result) {
  if (task.deferred == nullptr) return;
  host::settle(env, task.deferred, result);
  task.deferred = nullptr;
}

// Each turn of a task's work: while its text is held, the storage of the
// next slice, ready for its completion to write that slice; then the byte
// work. No host call may be made here: this runs on a thread of the pool.
void run(napi_env /*env*/, void* data) {
  Job& job = static_cast<Task*>(data)->job;
  if (job.holder != nullptr) {
    prepareSlice(job);
  } else {
    runJob(job);
  }
}

void complete(napi_env env, napi_status status, void* data);

// Queues the task's next turn; before the byte work, after making the long
// result's Buffer it writes into. False, with the failure raised, when that
// fails.
bool queue(napi_env env, Task& task, const char* name) {
  if (task.job.holder == nullptr) {
    if (!prepareResult(env, task.job)) return false;
    if (task.job.direct != nullptr) {
      task.kept = host::makeReference(env, task.job.direct, 1);
      if (task.kept == nullptr) return false;
    }
  }
  task.work = host::queueWork(env, name, run, complete, &task);
  return task.work != nullptr;
}

// Back on the calling thread after a turn. After a slice's storage was
// made, the slice is written, and the next slice's turn is queued, or,
// after the last one, the byte work. After the byte work, the Promise is
// settled with the method's result.
void complete(napi_env env, napi_status status, void* data) {
  std::unique_ptr<Task> task(static_cast<Task*>(data));
  const bool slice = task->job.holder != nullptr;
  if (slice) host::deleteWork(env, task->work);
  bool more = false;
  napi_value result = nullptr;
  if (status != napi_ok) {
    host::raiseError(env, "The operation was cancelled");
  } else if (slice) {
    more = writeSlice(env, task->job);
  } else {
    if (task->kept != nullptr) {
      task->job.direct = host::referenceValue(env, task->kept);
    }
    result = makeResult(env, task->job);
  }
  if (slice) {
    // The string is let go once it is read, or its reading has failed.
    if (!more) release(env, *task);
    if (!host::checkPending(env) &&
        queue(env, *task, more ? "qxwire:read" : "qxwire:decode")) {
      task.release();  // the next turn frees it
      return;
    }
  }
  // Whatever was raised while the result was made is what the method
  // would have thrown: the Promise is rejected with it.
  settleTask(env, *task, result);
  release(env, *task);
  if (!slice) host::deleteWork(env, task->work);
}

// Hands the task to the thread pool and returns its Promise; or raises the
// failure, frees the task and returns an empty handle.
napi_value start(napi_env env, std::unique_ptr<Task> task, const char* name) {
  // A failed read has already raised what the method would throw.
  napi_value promise = host::checkPending(env)
                           ? nullptr
                           : host::makePromise(env, &task->deferred);
  if (promise != nullptr && queue(env, *task, name)) {
    task.release();  // the work's completion frees it
    return promise;
  }
  // A Promise made is settled with the failure, so that its record is
  // released, and the call throws nothing.
  release(env, *task);
  settleTask(env, *task, nullptr);
  return promise;
}

// The entry of each form; its data is the environment's record.
template <Method method>
napi_value form(napi_env env, napi_callback_info cbinfo) {
  Napi::CallbackInfo info(env, cbinfo);
  auto task = std::make_unique<Task>(method);
  const auto* record = static_cast<const EnvironmentRecord*>(info.Data());
  if (record != nullptr) task->job.slice = record->sliceFunction;
  if (!readArguments(env, info, task->job, true)) return host::makeNull(env);
  return start(env, std::move(task),
               method == Method::code      ? "qxwire:code"
               : method == Method::marshal ? "qxwire:marshal"
                                           : "qxwire:parse");
}

// Keeps String.prototype.slice, as it is now, in the record, unless an
// earlier load in this environment already did. Long texts are cut with
// this function, never with whatever `slice` a text's prototype has when a
// form is called, so that a script that replaces String.prototype.slice,
// or String, after the module was loaded cannot change what a form reads.
// Where there is no such function when the module is loaded, long texts
// are read in one piece.
void keepSliceFunction(napi_env env, EnvironmentRecord* record) {
  if (record == nullptr || record->sliceFunction != nullptr) return;
  napi_value value = host::globalObject(env);
  for (const char* name : {"String", "prototype", "slice"}) {
    if (value == nullptr) return;
    const napi_valuetype type = host::typeOf(env, value);
    if (type != napi_object && type != napi_function) return;
    value = host::readProperty(env, value, name);
  }
  if (value != nullptr && host::typeOf(env, value) == napi_function) {
    record->sliceFunction = host::makeReference(env, value, 1);
  }
}

}  // namespace

void definePromiseForms(napi_env env, napi_value exports,
                        EnvironmentRecord* record) {
  keepSliceFunction(env, record);
  const napi_property_descriptor forms[] = {
      // Not enumerable, not writable.
      methodDescriptor("codeAsync", record, form<Method::code>,
                       napi_configurable),
      methodDescriptor("marshalAsync", record, form<Method::marshal>,
                       napi_configurable),
      methodDescriptor("parseAsync", record, form<Method::parse>,
                       napi_configurable),
  };
  host::defineProperties(env, exports, sizeof forms / sizeof forms[0], forms);
}

}  // namespace qxwire
