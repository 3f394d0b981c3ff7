#include "token/generator.h"

#include <ctime>

namespace qxwire {

namespace {

constexpr std::uint32_t kMultiplier = 214013;
constexpr std::uint32_t kIncrement = 2531011;

// Each OS thread (a worker that loads the add-on, for instance) steps its own
// state, so draws need no lock. Its starting value never matters: every draw
// the module makes seeds it first.
thread_local std::uint32_t generatorState = 0;

}  // namespace

std::int64_t clockSeconds() {
  // The real-time clock, the one Date.now() reads. std::time may come from a
  // coarse clock instead (it does on Linux), which still shows the previous
  // second for a few milliseconds after the real-time clock has turned.
  std::timespec ts{};
  if (std::timespec_get(&ts, TIME_UTC) != TIME_UTC) {
    return -1;
  }
  // tv_nsec is dropped: whole seconds, as time() would give them.
  return static_cast<std::int64_t>(ts.tv_sec);
}

void seedGenerator(std::uint32_t seed) { generatorState = seed; }

std::uint32_t nextRandom() {
  // Unsigned arithmetic: the product wraps modulo 2^32 by definition.
  generatorState = generatorState * kMultiplier + kIncrement;
  return (generatorState >> 16) & 0x7FFFu;
}

std::uint32_t timeSeededDraw() {
  // Only the low 32 bits seed; a clock failure (-1) seeds 0xFFFFFFFF.
  seedGenerator(static_cast<std::uint32_t>(clockSeconds()));
  return nextRandom();
}

}  // namespace qxwire
