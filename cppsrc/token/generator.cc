#include "token/generator.h"

#include <ctime>

#if defined(__wasi__)
#include <wasi/api.h>
#endif

// WIN32_LEAN_AND_MEAN and NOMINMAX come from binding.gyp.
#if defined(__MINGW32__)
#include <windows.h>
#endif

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
#if defined(__MINGW32__)
  // MinGW's C runtime, msvcrt.dll, has no timespec_get. The Universal CRT's
  // reads the system's precise time, which is read here directly: 100 ns
  // ticks since 1601, turned into whole seconds since 1970, rounded down.
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t since1601 =
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
      now.dwLowDateTime;
  const std::int64_t ticks =
      static_cast<std::int64_t>(since1601) - 116444736000000000;
  constexpr std::int64_t kTicksPerSecond = 10000000;
  return ticks >= 0 ? ticks / kTicksPerSecond
                    : -((-ticks + kTicksPerSecond - 1) / kTicksPerSecond);
#elif defined(__wasi__)
  // WASI hands the time over as unsigned nanoseconds, which a host that
  // runs before 1970 fills with the two's-complement pattern of a negative
  // count. Read it signed and round down to whole seconds, as timespec's
  // tv_sec would be.
  __wasi_timestamp_t now = 0;
  if (__wasi_clock_time_get(__WASI_CLOCKID_REALTIME, 1, &now) != 0) {
    return -1;
  }
  const std::int64_t ns = static_cast<std::int64_t>(now);
  constexpr std::int64_t kNsPerSecond = 1000000000;
  return ns >= 0 ? ns / kNsPerSecond
                 : -((-(ns + 1)) / kNsPerSecond) - 1;
#else
  std::timespec ts{};
  if (std::timespec_get(&ts, TIME_UTC) != TIME_UTC) {
    return -1;
  }
  // tv_nsec is dropped: whole seconds, as time() would give them.
  return static_cast<std::int64_t>(ts.tv_sec);
#endif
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
