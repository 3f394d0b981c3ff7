// Fault layer of the fault-injection test build. The linker routes every
// Node-API call of the add-on to the __wrap_ function below (one --wrap per
// WRAP entry, see wrap-flags.js); each passes the call on to the host's real
// function, except the calls chosen to fail.
//
// QXWIRE_FAULT=name:n[:status[:nomessage]][,...] makes the n-th call (from
// 1, counted per function over the whole process) of the named function
// return the status (a napi_status name or number; napi_generic_failure when
// left out) without calling the host. napi_get_last_error_info then reports
// that status and the layer's own message until the next host call; with
// :nomessage, that status and no message at all (a null error_message), as
// a host reports a status it has no text for.
// QXWIRE_FAULT_TRACE=1 prints every call as "qxwire-fault: name n" on stderr.

#include <node_api.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fails chosen Node-API calls on demand and records the failure as a host would. The environment
// setting is parsed once into a list of these records. Each wrapper then asks shouldFail, which
// counts the call and looks for a match; on a match, inject fills a per-thread error record and
// the wrapper returns the chosen status without reaching the host. Otherwise the real function
// runs. The flag `injected` links the wrappers to napi_get_last_error_info: inject sets it, a call
// passed on through a WRAP wrapper clears it, and while it is set the layer's record is handed
// out.
struct Fault {
  std::string function;
  unsigned long call;
  // Returned as it stands to the add-on. Since the host is not called, the out-parameters of the
  // failed call keep whatever the caller had put in them.
  napi_status status;
  bool withoutMessage;
};

// Pairs the spelling accepted in the setting with its enum value.
struct StatusName {
  const char* name;
  napi_status status;
};

// The table is constant data, ready before any static initialiser runs, which matters because the
// first parse can happen during one. napi_ok is accepted too: the chosen call then reports success
// although the host did nothing.
const StatusName kStatusNames[] = {
    {"napi_ok", napi_ok},
    {"napi_invalid_arg", napi_invalid_arg},
    {"napi_object_expected", napi_object_expected},
    {"napi_string_expected", napi_string_expected},
    {"napi_name_expected", napi_name_expected},
    {"napi_function_expected", napi_function_expected},
    {"napi_number_expected", napi_number_expected},
    {"napi_boolean_expected", napi_boolean_expected},
    {"napi_array_expected", napi_array_expected},
    {"napi_generic_failure", napi_generic_failure},
    {"napi_pending_exception", napi_pending_exception},
    {"napi_cancelled", napi_cancelled},
    {"napi_escape_called_twice", napi_escape_called_twice},
    {"napi_handle_scope_mismatch", napi_handle_scope_mismatch},
    {"napi_callback_scope_mismatch", napi_callback_scope_mismatch},
    {"napi_queue_full", napi_queue_full},
    {"napi_closing", napi_closing},
    {"napi_bigint_expected", napi_bigint_expected},
    {"napi_date_expected", napi_date_expected},
    {"napi_arraybuffer_expected", napi_arraybuffer_expected},
    {"napi_detachable_arraybuffer_expected",
     napi_detachable_arraybuffer_expected},
    {"napi_would_deadlock", napi_would_deadlock},
};

// Ends the process, because skipping an unreadable item would let a test run on with no failure
// injected and seem to have passed. As it does not return, the callers need no branch after it.
[[noreturn]] void badSetting(const std::string& item) {
  std::fprintf(stderr, "qxwire-fault: cannot read QXWIRE_FAULT item '%s'\n",
               item.c_str());
  std::abort();
}

// Tries the names first, then a decimal number, so "napi_generic_failure" and "9" give the same
// status. The whole item is passed along only for the message of badSetting.
napi_status parseStatus(const std::string& text, const std::string& item) {
  for (const StatusName& s : kStatusNames) {
    if (text == s.name) return s.status;
  }
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  // The empty text needs its own test: strtol stops at once on its terminator, so *end alone would
  // look like a complete number 0.
  if (text.empty() || *end != '\0' || number < 0) badSetting(item);
  // A number is not checked against the table, so a status without a name there can still be given
  // by its value.
  return static_cast<napi_status>(number);
}

// Turns the comma-separated setting into faults, in the order written. A null or empty setting
// gives an empty list, so every call passes through. Function names are not compared with the
// wrapped ones: a misspelt name is accepted and simply never matches a call.
std::vector<Fault> parseFaults(const char* setting) {
  std::vector<Fault> faults;
  if (setting == nullptr) return faults;
  std::string rest = setting;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    // Without a comma, npos as the length takes all that is left, and the next line empties rest,
    // which ends the loop.
    const std::string item = rest.substr(0, comma);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    // Empty items are passed over, so a trailing or doubled comma does no harm.
    if (item.empty()) continue;
    const size_t first = item.find(':');
    if (first == std::string::npos) badSetting(item);
    // Only the first two colons split the item; anything after the second, further colons
    // included, belongs to the status part. For "napi_wrap:2:napi_closing:nomessage" the pieces
    // are "napi_wrap", "2" and "napi_closing:nomessage".
    const size_t second = item.find(':', first + 1);
    Fault fault;
    fault.function = item.substr(0, first);
    const std::string count = item.substr(
        first + 1,
        second == std::string::npos ? std::string::npos : second - first - 1);
    char* end = nullptr;
    fault.call = std::strtoul(count.c_str(), &end, 10);
    // Zero is refused because shouldFail counts from 1 and would never reach it.
    if (count.empty() || *end != '\0' || fault.call == 0) badSetting(item);
    std::string status =
        second == std::string::npos ? "" : item.substr(second + 1);
    const std::string quiet = ":nomessage";
    // The comparison is strictly greater, so a status must stand before the suffix.
    // "napi_closing:nomessage" has 22 characters, 10 of them the suffix, and is cut to
    // "napi_closing"; ":nomessage" alone stays uncut and is then rejected by parseStatus.
    fault.withoutMessage = status.size() > quiet.size() &&
                           status.compare(status.size() - quiet.size(),
                                          quiet.size(), quiet) == 0;
    if (fault.withoutMessage) status.resize(status.size() - quiet.size());
    // Tests for the second colon, not for empty text: "napi_wrap:1" falls back to the generic
    // failure, while "napi_wrap:1:" has an empty status and is refused.
    fault.status = second == std::string::npos ? napi_generic_failure
                                               : parseStatus(status, item);
    faults.push_back(fault);
  }
  return faults;
}

// Both variables are read when the object is built; changing the environment later has no effect
// on a running process.
struct Settings {
  std::vector<Fault> faults = parseFaults(std::getenv("QXWIRE_FAULT"));
  bool trace = std::getenv("QXWIRE_FAULT_TRACE") != nullptr;
};

// Read on first use: the first wrapped call (napi_module_register) comes
// from the add-on's own static initialiser.
const Settings& settings() {
  // A function-local static is built on the first call, even if that comes before this file's own
  // dynamic initialisers have run, and its construction is guarded when several threads arrive
  // together.
  static const Settings instance;
  return instance;
}

// The failure last injected on this thread, reported by
// napi_get_last_error_info until the next host call.
thread_local bool injected = false;
// The add-on receives a pointer to this record, not a copy, so the next failure injected on the
// same thread overwrites what it reads there.
thread_local napi_extended_error_info injectedInfo{};
// Kept outside inject because injectedInfo points at it after inject has returned. A longer text
// would be cut to 159 characters and the terminator.
thread_local char injectedMessage[160];
// Whether the failure shouldFail last chose is reported without a message.
thread_local bool injectWithoutMessage = false;

// A counter per wrapped function, kept in its WRAP expansion.
// Returns true when this call is to fail, with its status in *status.
bool shouldFail(const char* function, std::atomic<unsigned long>& counter,
                napi_status* status) {
  // The atomic increment gives each call its own number even when threads call the same function
  // at once, so a fault matches one single call.
  const unsigned long call = ++counter;
  const Settings& s = settings();
  // Printed before the faults are searched, so the failing call is listed too. The number shown is
  // the one to write after the function name in QXWIRE_FAULT.
  if (s.trace) std::fprintf(stderr, "qxwire-fault: %s %lu\n", function, call);
  for (const Fault& fault : s.faults) {
    // The first match wins: if two items name the same function and call, the later one is
    // ignored.
    if (fault.call == call && fault.function == function) {
      *status = fault.status;
      // Left in a thread-local for inject, which the wrapper calls next on the same thread. It
      // does not alter a record that is already filled in.
      injectWithoutMessage = fault.withoutMessage;
      return true;
    }
  }
  return false;
}

// Builds the record that napi_get_last_error_info will hand out, and returns the status so that
// the wrapper can return it directly.
napi_status inject(const char* function, unsigned long call,
                   napi_status status) {
  std::snprintf(injectedMessage, sizeof injectedMessage,
                "qxwire fault layer: %s call %lu failed", function, call);
  // The text is formatted either way; only the pointer decides whether the add-on sees it.
  injectedInfo.error_message = injectWithoutMessage ? nullptr : injectedMessage;
  injectedInfo.engine_reserved = nullptr;
  injectedInfo.engine_error_code = 0;
  injectedInfo.error_code = status;
  injected = true;
  return status;
}

}  // namespace

// WRAP(name, (parameters), (arguments)) defines __wrap_name, which counts the
// call, fails it when it is the chosen one, and otherwise clears any injected
// failure and calls __real_name.
#define WRAP(name, params, args)                                     \
  extern "C" napi_status __real_##name params;                       \
  extern "C" napi_status __wrap_##name params {                      \
    static std::atomic<unsigned long> counter{0};                    \
    napi_status status = napi_ok;                                    \
    if (shouldFail(#name, counter, &status)) {                       \
      return inject(#name, counter.load(), status);                  \
    }                                                                \
    injected = false;                                                \
    return __real_##name args;                                       \
  }

WRAP(napi_add_finalizer,
     (napi_env env, napi_value js_object, void* finalize_data,
      node_api_basic_finalize finalize_cb, void* finalize_hint,
      napi_ref* result),
     (env, js_object, finalize_data, finalize_cb, finalize_hint, result))
WRAP(napi_async_destroy, (napi_env env, napi_async_context async_context),
     (env, async_context))
WRAP(napi_call_function,
     (napi_env env, napi_value recv, napi_value func, size_t argc,
      const napi_value* argv, napi_value* result),
     (env, recv, func, argc, argv, result))
WRAP(napi_check_object_type_tag,
     (napi_env env, napi_value value, const napi_type_tag* type_tag,
      bool* result),
     (env, value, type_tag, result))
WRAP(napi_close_callback_scope, (napi_env env, napi_callback_scope scope),
     (env, scope))
WRAP(napi_close_escapable_handle_scope,
     (napi_env env, napi_escapable_handle_scope scope), (env, scope))
WRAP(napi_close_handle_scope, (napi_env env, napi_handle_scope scope),
     (env, scope))
WRAP(napi_create_buffer,
     (napi_env env, size_t length, void** data, napi_value* result),
     (env, length, data, result))
WRAP(napi_create_buffer_copy,
     (napi_env env, size_t length, const void* data, void** result_data,
      napi_value* result),
     (env, length, data, result_data, result))
WRAP(napi_create_double, (napi_env env, double value, napi_value* result),
     (env, value, result))
WRAP(napi_create_error,
     (napi_env env, napi_value code, napi_value msg, napi_value* result),
     (env, code, msg, result))
WRAP(napi_create_function,
     (napi_env env, const char* utf8name, size_t length, napi_callback cb,
      void* data, napi_value* result),
     (env, utf8name, length, cb, data, result))
WRAP(napi_create_object, (napi_env env, napi_value* result), (env, result))
WRAP(napi_create_reference,
     (napi_env env, napi_value value, uint32_t initial_refcount,
      napi_ref* result),
     (env, value, initial_refcount, result))
WRAP(napi_create_string_utf8,
     (napi_env env, const char* str, size_t length, napi_value* result),
     (env, str, length, result))
WRAP(napi_create_type_error,
     (napi_env env, napi_value code, napi_value msg, napi_value* result),
     (env, code, msg, result))
WRAP(napi_define_class,
     (napi_env env, const char* utf8name, size_t length,
      napi_callback constructor, void* data, size_t property_count,
      const napi_property_descriptor* properties, napi_value* result),
     (env, utf8name, length, constructor, data, property_count, properties,
      result))
WRAP(napi_define_properties,
     (napi_env env, napi_value object, size_t property_count,
      const napi_property_descriptor* properties),
     (env, object, property_count, properties))
WRAP(napi_delete_reference, (napi_env env, napi_ref ref), (env, ref))
WRAP(napi_escape_handle,
     (napi_env env, napi_escapable_handle_scope scope, napi_value escapee,
      napi_value* result),
     (env, scope, escapee, result))
WRAP(napi_get_and_clear_last_exception, (napi_env env, napi_value* result),
     (env, result))
WRAP(napi_get_cb_info,
     (napi_env env, napi_callback_info cbinfo, size_t* argc, napi_value* argv,
      napi_value* this_arg, void** data),
     (env, cbinfo, argc, argv, this_arg, data))
WRAP(napi_get_global, (napi_env env, napi_value* result), (env, result))
WRAP(napi_get_instance_data, (node_api_basic_env env, void** data),
     (env, data))
WRAP(napi_get_named_property,
     (napi_env env, napi_value object, const char* utf8name,
      napi_value* result),
     (env, object, utf8name, result))
WRAP(napi_get_new_target,
     (napi_env env, napi_callback_info cbinfo, napi_value* result),
     (env, cbinfo, result))
WRAP(napi_get_null, (napi_env env, napi_value* result), (env, result))
WRAP(napi_get_property,
     (napi_env env, napi_value object, napi_value key, napi_value* result),
     (env, object, key, result))
WRAP(napi_get_reference_value,
     (napi_env env, napi_ref ref, napi_value* result), (env, ref, result))
WRAP(napi_get_undefined, (napi_env env, napi_value* result), (env, result))
WRAP(napi_get_value_bool, (napi_env env, napi_value value, bool* result),
     (env, value, result))
WRAP(napi_get_value_int32, (napi_env env, napi_value value, int32_t* result),
     (env, value, result))
WRAP(napi_get_value_string_latin1,
     (napi_env env, napi_value value, char* buf, size_t bufsize,
      size_t* result),
     (env, value, buf, bufsize, result))
WRAP(napi_get_value_string_utf8,
     (napi_env env, napi_value value, char* buf, size_t bufsize,
      size_t* result),
     (env, value, buf, bufsize, result))
WRAP(napi_get_value_string_utf16,
     (napi_env env, napi_value value, char16_t* buf, size_t bufsize,
      size_t* result),
     (env, value, buf, bufsize, result))
WRAP(napi_has_property,
     (napi_env env, napi_value object, napi_value key, bool* result),
     (env, object, key, result))
WRAP(napi_is_exception_pending, (napi_env env, bool* result), (env, result))
WRAP(napi_open_escapable_handle_scope,
     (napi_env env, napi_escapable_handle_scope* result), (env, result))
WRAP(napi_open_handle_scope, (napi_env env, napi_handle_scope* result),
     (env, result))
WRAP(napi_remove_wrap, (napi_env env, napi_value js_object, void** result),
     (env, js_object, result))
WRAP(napi_set_instance_data,
     (node_api_basic_env env, void* data, napi_finalize finalize_cb,
      void* finalize_hint),
     (env, data, finalize_cb, finalize_hint))
WRAP(napi_set_named_property,
     (napi_env env, napi_value object, const char* utf8name,
      napi_value value),
     (env, object, utf8name, value))
WRAP(napi_throw, (napi_env env, napi_value error), (env, error))
WRAP(napi_throw_error, (napi_env env, const char* code, const char* msg),
     (env, code, msg))
WRAP(napi_throw_type_error, (napi_env env, const char* code, const char* msg),
     (env, code, msg))
WRAP(napi_type_tag_object,
     (napi_env env, napi_value value, const napi_type_tag* type_tag),
     (env, value, type_tag))
WRAP(napi_typeof, (napi_env env, napi_value value, napi_valuetype* result),
     (env, value, result))
WRAP(napi_create_async_work,
     (napi_env env, napi_value async_resource, napi_value async_resource_name,
      napi_async_execute_callback execute, napi_async_complete_callback complete,
      void* data, napi_async_work* result),
     (env, async_resource, async_resource_name, execute, complete, data, result))
WRAP(napi_create_promise,
     (napi_env env, napi_deferred* deferred, napi_value* promise),
     (env, deferred, promise))
WRAP(napi_delete_async_work,
     (napi_env env, napi_async_work work),
     (env, work))
WRAP(napi_queue_async_work,
     (node_api_basic_env env, napi_async_work work),
     (env, work))
WRAP(napi_reject_deferred,
     (napi_env env, napi_deferred deferred, napi_value rejection),
     (env, deferred, rejection))
WRAP(napi_resolve_deferred,
     (napi_env env, napi_deferred deferred, napi_value resolution),
     (env, deferred, resolution))
WRAP(napi_unwrap, (napi_env env, napi_value js_object, void** result),
     (env, js_object, result))
WRAP(napi_wrap,
     (napi_env env, napi_value js_object, void* native_object,
      node_api_basic_finalize finalize_cb, void* finalize_hint,
      napi_ref* result),
     (env, js_object, native_object, finalize_cb, finalize_hint, result))

// Marks a wrapper written out by hand below, so that wrap-flags.js lists it.
#define WRAP_BY_HAND(name)

// The error record: while an injected failure is the last host call, the
// layer's own record is reported instead of the host's.
extern "C" napi_status __real_napi_get_last_error_info(
    node_api_basic_env env, const napi_extended_error_info** result);
// WRAP does not fit here: it would clear `injected` before the record could be reported, and its
// failure path would overwrite the record with one about this query.
WRAP_BY_HAND(napi_get_last_error_info)
extern "C" napi_status __wrap_napi_get_last_error_info(
    node_api_basic_env env, const napi_extended_error_info** result) {
  static std::atomic<unsigned long> counter{0};
  napi_status status = napi_ok;
  if (shouldFail("napi_get_last_error_info", counter, &status)) {
    return status;  // the record of the earlier failure stays as it was
  }
  // A null result goes on to the host, which judges it as it would without the layer.
  if (injected && result != nullptr) {
    *result = &injectedInfo;
    // The flag stays set, so asking again before another host call gives the same record.
    return napi_ok;
  }
  return __real_napi_get_last_error_info(env, result);
}

// The two calls that return nothing cannot fail; they are counted and
// traced and passed on.
extern "C" void __real_napi_module_register(napi_module* mod);
// Written out because the function returns void and has no status through which to fail.
WRAP_BY_HAND(napi_module_register)
extern "C" void __wrap_napi_module_register(napi_module* mod) {
  static std::atomic<unsigned long> counter{0};
  napi_status unused = napi_ok;
  // The answer is dropped: a fault naming this function is matched but changes nothing, and
  // registration goes ahead. This is usually also the call that first reads the settings, so an
  // unreadable item stops the process while the add-on loads.
  shouldFail("napi_module_register", counter, &unused);
  injected = false;
  __real_napi_module_register(mod);
}

// Declared as not returning, like the wrapper, so the compiler accepts a wrapper that ends with
// this call.
extern "C" NAPI_NO_RETURN void __real_napi_fatal_error(const char* location,
                                                       size_t location_len,
                                                       const char* message,
                                                       size_t message_len);
WRAP_BY_HAND(napi_fatal_error)
extern "C" NAPI_NO_RETURN void __wrap_napi_fatal_error(const char* location,
                                                       size_t location_len,
                                                       const char* message,
                                                       size_t message_len) {
  static std::atomic<unsigned long> counter{0};
  napi_status unused = napi_ok;
  // Counting and tracing must come before the call below, from which control does not come back.
  // Clearing `injected` is needless for the same reason.
  shouldFail("napi_fatal_error", counter, &unused);
  __real_napi_fatal_error(location, location_len, message, message_len);
}
