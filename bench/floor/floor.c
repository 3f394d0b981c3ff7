/*
 * The host-call floor of QXHelper's six methods: each method here makes the
 * Node-API calls that the real method cannot do without, in the same order,
 * and nothing else. The byte work (decoding, CRC, assembling) is left out:
 * results are copies of zeroed scratch bytes of the real result's length, and
 * numbers are 0. What a real method costs above this is its own work.
 *
 * A string read is the module's: the UTF-16 length from the Latin-1 read
 * asked without a buffer, then one UTF-8 write into that many bytes, which
 * is the whole string for the benchmark's ASCII inputs. A result of at
 * least 1 KiB (a frame, a parsed body) is a new Buffer written in place,
 * as the module makes it; a shorter one a Buffer copy.
 *
 * Calls per method, after napi_get_cb_info, napi_unwrap of the receiver and
 * napi_check_object_type_tag (the module refuses objects bound by others):
 *   serialize  napi_typeof x3, the three UTF-16 lengths, then from 1 KiB a
 *              new Buffer of 12 + their sum and three UTF-8 writes into
 *              it, below that three UTF-8 writes and one Buffer copy
 *   token      one Buffer copy of 12 bytes
 *   baseKey    napi_create_double
 *   code       one string read, napi_create_double
 *   parse      one string read, napi_create_object, then for each of the
 *              four fields a Buffer of its size and napi_set_named_property
 *   marshal    one string read, napi_get_value_int32, napi_get_value_bool,
 *              one Buffer of 14 + the body length
 *
 * Scratch storage is kept between calls, so that the floor holds no
 * allocation of its own beyond what the host makes. Inputs are assumed to be
 * clean Base64 (the benchmark's inputs are); the decoded length is derived
 * from the text's length and its padding.
 */
#include <node_api.h>

#include <stdlib.h>
#include <string.h>

/* The real entry reads up to this many argument handles in one call. */
#define ARG_SLOTS 6

typedef struct {
  char* data;
  size_t size;
} Scratch;

/* Slots 0-2 hold strings read from arguments 0-2; slot 3 is the zeroed
 * source of every result copy. */
static Scratch scratch[4];

static char* reserve(Scratch* s, size_t size) {
  if (size > s->size) {
    free(s->data);
    s->data = calloc(size, 1);
    if (s->data == NULL) abort();
    s->size = size;
  }
  return s->data;
}

static napi_value fail(napi_env env, const char* what) {
  napi_throw_error(env, NULL, what);
  return NULL;
}

#define CHECK(call)                                   \
  do {                                                \
    if ((call) != napi_ok) return fail(env, #call);   \
  } while (0)

/* The tag every instance carries, checked on each call as the module does. */
static const napi_type_tag floorTag = {0x7166776972656672ULL, 0x6c6f6f72666c6f6fULL};

/* The method entry's own calls: the argument list, the native instance
 * behind the receiver and its tag. */
static int enter(napi_env env, napi_callback_info info, size_t* argc,
                 napi_value* argv) {
  napi_value self = NULL;
  void* data = NULL;
  void* native = NULL;
  *argc = ARG_SLOTS;
  if (napi_get_cb_info(env, info, argc, argv, &self, &data) != napi_ok) return 0;
  if (napi_unwrap(env, self, &native) != napi_ok) return 0;
  bool ours = false;
  if (napi_check_object_type_tag(env, self, &floorTag, &ours) != napi_ok || !ours) return 0;
  return 1;
}

/* The UTF-16 length of a string, or (size_t)-1 when the call failed. */
static size_t stringUnits(napi_env env, napi_value value) {
  size_t units = 0;
  if (napi_get_value_string_latin1(env, value, NULL, 0, &units) != napi_ok) {
    return (size_t)-1;
  }
  return units;
}

/* One UTF-8 write of a string of `units` UTF-16 units into storage of that
 * size. Returns the byte count, or (size_t)-1 when a call failed. */
static size_t writeString(napi_env env, napi_value value, size_t units,
                          Scratch* into) {
  size_t copied = 0;
  char* bytes = reserve(into, units + 1);
  if (napi_get_value_string_utf8(env, value, bytes, units + 1, &copied) !=
      napi_ok) {
    return (size_t)-1;
  }
  return copied;
}

static size_t readString(napi_env env, napi_value value, Scratch* into) {
  const size_t units = stringUnits(env, value);
  if (units == (size_t)-1) return units;
  return writeString(env, value, units, into);
}

/* Bytes that a clean Base64 text of this length decodes to. */
static size_t decodedLength(const char* text, size_t length) {
  size_t n = length;
  while (n > 0 && text[n - 1] == '=') --n;
  return n / 4 * 3 + (n % 4 == 2 ? 1 : 0) + (n % 4 == 3 ? 2 : 0);
}

static napi_value copyOf(napi_env env, size_t size) {
  napi_value result = NULL;
  const char* zeros = reserve(&scratch[3], size > 0 ? size : 1);
  CHECK(napi_create_buffer_copy(env, size, zeros, NULL, &result));
  return result;
}

/* A result Buffer as the module makes it: written in place from 1 KiB on. */
#define DIRECT_BUFFER_MIN 1024
static napi_value resultOf(napi_env env, size_t size) {
  napi_value result = NULL;
  void* data = NULL;
  if (size < DIRECT_BUFFER_MIN) return copyOf(env, size);
  CHECK(napi_create_buffer(env, size, &data, &result));
  return result;
}

static napi_value number(napi_env env) {
  napi_value result = NULL;
  CHECK(napi_create_double(env, 0, &result));
  return result;
}

static napi_value serialize(napi_env env, napi_callback_info info) {
  size_t argc = 0;
  napi_value argv[ARG_SLOTS];
  if (!enter(env, info, &argc, argv)) return fail(env, "entry");
  if (argc < 3) return fail(env, "serialize needs three arguments");
  for (int i = 0; i < 3; ++i) {
    napi_valuetype type = napi_undefined;
    CHECK(napi_typeof(env, argv[i], &type));
    if (type != napi_string) return fail(env, "serialize needs strings");
  }
  size_t units[3];
  for (int i = 0; i < 3; ++i) {
    units[i] = stringUnits(env, argv[i]);
    if (units[i] == (size_t)-1) return fail(env, "string length");
  }
  const size_t total = 12 + units[0] + units[1] + units[2];
  if (total >= DIRECT_BUFFER_MIN) {
    /* Written straight into the result where the strings go (a2 one byte
     * early, so that the host's terminating zero stays inside). */
    napi_value result = NULL;
    char* out = NULL;
    CHECK(napi_create_buffer(env, total, (void**)&out, &result));
    char* const at[3] = {out + 8 + units[1], out + 4,
                         out + 11 + units[1] + units[0]};
    for (int i = 0; i < 3; ++i) {
      size_t copied = 0;
      CHECK(napi_get_value_string_utf8(env, argv[i], at[i], units[i] + 1,
                                       &copied));
    }
    return result;
  }
  size_t bytes = 12;
  for (int i = 0; i < 3; ++i) {
    const size_t length = writeString(env, argv[i], units[i], &scratch[i]);
    if (length == (size_t)-1) return fail(env, "string read");
    bytes += length;
  }
  return copyOf(env, bytes);
}

static napi_value token(napi_env env, napi_callback_info info) {
  size_t argc = 0;
  napi_value argv[ARG_SLOTS];
  if (!enter(env, info, &argc, argv)) return fail(env, "entry");
  return copyOf(env, 12);
}

static napi_value baseKey(napi_env env, napi_callback_info info) {
  size_t argc = 0;
  napi_value argv[ARG_SLOTS];
  if (!enter(env, info, &argc, argv)) return fail(env, "entry");
  if (argc < 1) return fail(env, "baseKey needs an argument");
  return number(env);
}

static napi_value code(napi_env env, napi_callback_info info) {
  size_t argc = 0;
  napi_value argv[ARG_SLOTS];
  if (!enter(env, info, &argc, argv)) return fail(env, "entry");
  if (readString(env, argv[0], &scratch[0]) == (size_t)-1) {
    return fail(env, "string read");
  }
  return number(env);
}

static napi_value parse(napi_env env, napi_callback_info info) {
  static const char* const names[4] = {"crc", "key", "compressed", "body"};
  size_t argc = 0;
  napi_value argv[ARG_SLOTS];
  if (!enter(env, info, &argc, argv)) return fail(env, "entry");
  if (argc < 1) return fail(env, "parse needs an argument");
  const size_t length = readString(env, argv[0], &scratch[0]);
  if (length == (size_t)-1) return fail(env, "string read");
  const size_t frame = decodedLength(scratch[0].data, length);
  /* Fields start at bytes 1, 5, 13 and 14; each takes what the frame holds. */
  static const size_t starts[5] = {1, 5, 13, 14, (size_t)-1};
  napi_value result = NULL;
  CHECK(napi_create_object(env, &result));
  for (int i = 0; i < 4; ++i) {
    const size_t from = starts[i] < frame ? starts[i] : frame;
    const size_t to = starts[i + 1] < frame ? starts[i + 1] : frame;
    napi_value field = i == 3 ? resultOf(env, to - from) : copyOf(env, to - from);
    if (field == NULL) return NULL;
    CHECK(napi_set_named_property(env, result, names[i], field));
  }
  return result;
}

static napi_value marshal(napi_env env, napi_callback_info info) {
  size_t argc = 0;
  napi_value argv[ARG_SLOTS];
  int32_t key = 0;
  bool compressed = false;
  if (!enter(env, info, &argc, argv)) return fail(env, "entry");
  const size_t length = readString(env, argv[0], &scratch[0]);
  if (length == (size_t)-1) return fail(env, "string read");
  CHECK(napi_get_value_int32(env, argv[1], &key));
  CHECK(napi_get_value_bool(env, argv[2], &compressed));
  return resultOf(env, 14 + decodedLength(scratch[0].data, length));
}

static void release(napi_env env, void* native, void* hint) {
  (void)env;
  (void)hint;
  free(native);
}

/* Binds a native instance to each object, so that methods unwrap a real
 * receiver as the module's do. */
static napi_value construct(napi_env env, napi_callback_info info) {
  napi_value self = NULL;
  CHECK(napi_get_cb_info(env, info, NULL, NULL, &self, NULL));
  int32_t* native = calloc(1, sizeof(int32_t));
  if (native == NULL) abort();
  CHECK(napi_wrap(env, self, native, release, NULL, NULL));
  CHECK(napi_type_tag_object(env, self, &floorTag));
  return self;
}

static napi_value init(napi_env env, napi_value exports) {
  const napi_property_descriptor methods[] = {
      {"serialize", NULL, serialize, NULL, NULL, NULL, napi_default, NULL},
      {"token", NULL, token, NULL, NULL, NULL, napi_default, NULL},
      {"baseKey", NULL, baseKey, NULL, NULL, NULL, napi_default, NULL},
      {"code", NULL, code, NULL, NULL, NULL, napi_default, NULL},
      {"parse", NULL, parse, NULL, NULL, NULL, napi_default, NULL},
      {"marshal", NULL, marshal, NULL, NULL, NULL, napi_default, NULL},
  };
  napi_value cls = NULL;
  CHECK(napi_define_class(env, "FloorHelper", NAPI_AUTO_LENGTH, construct,
                          NULL, sizeof(methods) / sizeof(methods[0]), methods,
                          &cls));
  CHECK(napi_set_named_property(env, exports, "FloorHelper", cls));
  return exports;
}

NAPI_MODULE(NODE_GYP_MODULE_NAME, init)
