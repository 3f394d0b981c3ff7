#ifndef QXWIRE_MAIN_JOB_H
#define QXWIRE_MAIN_JOB_H

// One call of code, marshal or parse, in three steps shared by the method
// and its Promise form: the argument reads and checks, on the calling
// thread; the byte work (decoding, CRC, frame), which makes no host call
// and so may run on the host's thread pool; and the making of the result,
// on the calling thread. The methods run the three in place; the Promise
// forms queue the middle one (promises.cc).

#include <napi.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codec/bytes.h"
#include "format/frame.h"

namespace qxwire {

// Results at least this long are decoded straight into their own Buffer;
// shorter ones are assembled first and copied, which costs less for them
// than the host's uncopied Buffer. The WebAssembly build copies every
// result: there a Buffer written in place is one more block of the
// module's memory, held until the Buffer is collected.
#if defined(__wasm__)
inline constexpr std::size_t directBufferMin = SIZE_MAX;
#else
inline constexpr std::size_t directBufferMin = 1024;
#endif

// Storage for a text, held in the object itself when it is short, so that a
// short call allocates nothing for it; long storage is not zeroed, since
// every byte read from it is written first. One block of long storage, of
// up to spareRoom bytes, is kept for the next call once a call is done with
// it (job.cc).
class TextBytes {
 public:
  static constexpr std::size_t shortRoom = 1024;
  static constexpr std::size_t spareRoom = std::size_t{256} << 10;
  TextBytes() = default;
  ~TextBytes() { release(); }
  TextBytes(const TextBytes&) = delete;
  TextBytes& operator=(const TextBytes&) = delete;
  // Room for size bytes, its contents not kept; size() becomes size.
  std::uint8_t* reserve(std::size_t size);
  void cut(std::size_t size) { size_ = size; }
  // Gives back long storage (on the pool, so that the calling thread does
  // not return it to the system).
  void release();
  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t short_[shortRoom];
  std::uint8_t* long_ = nullptr;
  std::size_t room_ = 0;  // of long_
  std::uint8_t* data_ = short_;
  std::size_t size_ = 0;
};

enum class Method { code, marshal, parse };

struct Job {
  explicit Job(Method m) : method(m) {}
  Method method;
  // The text (see readText), behind `offset` bytes left for marshal's
  // header, and marshal's other two arguments.
  TextBytes text;
  std::size_t offset = 0;
  std::int32_t key = 0;
  bool compressed = false;
  // A long text read in slices (slices.h): its UTF-16 length, the units
  // written so far, an object holding the string until it is read, and the
  // slice function (held by the environment's record, not by the job).
  std::size_t units = 0;
  std::size_t read = 0;
  napi_ref holder = nullptr;
  napi_ref slice = nullptr;
  // A long result decoded straight into its Buffer (marshal's frame,
  // parse's body): the Buffer, its bytes, the size a clean text gives, and
  // the text's size without its closing "=". parse's first 15 bytes, its
  // header and the body's first byte, are decoded apart into head.
  napi_value direct = nullptr;
  std::uint8_t* out = nullptr;
  std::size_t predicted = 0;
  std::size_t unpadded = 0;
  std::uint8_t head[frameHeadBytes];
  // What the byte work gave: the bytes written, code's CRC.
  std::size_t written = 0;
  std::uint32_t crc = 0;
};

// Reads the method's arguments into the job, in order, each failure raised
// as it happens. Returns the message of the method's own TypeError when it
// refuses its arguments (parse without one), else null. With `slices`, a
// long text may be held for a sliced read instead (slices.h).
const char* readArguments(napi_env env, const Napi::CallbackInfo& info,
                          Job& job, bool slices);

// Before the byte work: the Buffer that a long result is decoded into.
// False, with the failure raised, when the host cannot make it.
bool prepareResult(napi_env env, Job& job);

// The byte work. Makes no host call.
void runJob(Job& job);

// The method's result; failures are raised.
napi_value makeResult(napi_env env, Job& job);

}  // namespace qxwire

#endif
