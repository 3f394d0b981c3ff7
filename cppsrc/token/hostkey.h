#ifndef QXWIRE_TOKEN_HOSTKEY_H
#define QXWIRE_TOKEN_HOSTKEY_H

#include <cstdint>
#include <string>
#include <string_view>

namespace qxwire {

// The host key is minus the remainder of the version sum by this modulus.
// Peers that read tokens use the same value; docs/formats.md documents it.
inline constexpr std::int32_t tokenModulus = 2147483647;  // 2^31 - 1

// Result of a version conversion: error is null on success, else the message
// that construction raises.
template <typename T>
struct Conversion {
  T value;
  const char* error;
};

// The version string with every full stop removed.
std::string digitString(std::string_view version);

// Decimal text to int32: leading white space, optional sign, digits; the
// first other byte ends the number. Errors "invalid stoi argument" and
// "stoi argument out of range".
Conversion<std::int32_t> convertInt32(const std::string& digits);

// Decimal (or hex, inf, nan) text to double in the C locale, longest valid
// prefix. Errors "invalid stod argument" and "stod argument out of range"
// (overflow, or a non-zero number whose nearest double is zero).
Conversion<double> convertDouble(const std::string& digits);

// The chrome number truncated toward zero when that fits int32, else INT32_MIN
// (also for NaN and infinities).
std::int32_t chromeTerm(double chrome);

// -(wrapping sum of napi, node and chrome term, remainder by tokenModulus).
std::int32_t deriveHostKey(std::int32_t node, double chrome, std::int32_t napi);

}  // namespace qxwire

#endif
