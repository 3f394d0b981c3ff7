#ifndef QXWIRE_TOKEN_GENERATOR_H
#define QXWIRE_TOKEN_GENERATOR_H

#include <cstdint>

namespace qxwire {

// Whole seconds since 1970-01-01 00:00:00 UTC, or -1 when the platform
// cannot tell the time.
std::int64_t clockSeconds();

// The calling thread's generator: state = state * 214013 + 2531011 (mod 2^32),
// output = bits 16..30 of the new state. One state per OS thread.
void seedGenerator(std::uint32_t seed);
std::uint32_t nextRandom();

// Seeds the calling thread's generator with the low 32 bits of clockSeconds()
// and returns its first output: every draw within one second is the same.
std::uint32_t timeSeededDraw();

}  // namespace qxwire

#endif
