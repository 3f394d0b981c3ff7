#ifndef QXWIRE_MAIN_SLICES_H
#define QXWIRE_MAIN_SLICES_H

// The Promise forms' read of a long text, in slices, one slice a turn of
// the event loop, so that the calling thread is never held up for the whole
// text at once. Each turn is a piece of work on the thread pool that makes
// the storage (at the first turn) and faults in the pages the next slice
// goes to (prepareSlice); its completion, back on the calling thread,
// writes that slice (writeSlice). The calling thread then only copies
// characters, a slice at a time; the system's zeroing of the fresh pages,
// about half of the time a large read takes, is done on the pool.

#include <node_api.h>

#include <cstddef>

#include "main/job.h"

namespace qxwire {

// At the call: when the text is long enough to be read in slices and the
// job has a slice function, holds the string for the reads to come and
// returns true (with a failure raised when it cannot be held).
bool holdText(napi_env env, napi_value value, std::size_t units, Job& job);

// On the pool, before each slice is written: its storage. No host call.
void prepareSlice(Job& job);

// Back on the calling thread: writes the next slice. True when the reading
// goes on with a further slice; false once the text is read or a failure is
// raised, with the text cut to the bytes read.
bool writeSlice(napi_env env, Job& job);

}  // namespace qxwire

#endif
