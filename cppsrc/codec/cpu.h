#ifndef QXWIRE_CODEC_CPU_H
#define QXWIRE_CODEC_CPU_H

namespace qxwire {

// True when this processor and its operating system support AVX2 (the
// instructions and the saved YMM state). Asked once; false on every
// processor that is not x86-64.
bool cpuHasAvx2();

}  // namespace qxwire

#endif
