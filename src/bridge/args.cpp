/*
 * Converts JSON payload values into typed arguments, and each ArgReader checks the JSON kind
 * before converting. Every whole-number type shares one range-checked template, RecordReader keeps
 * only its first field error, and the two formatters put the command and key in front of an error.
 */
#include "bridge/args.hpp"

#include <fmt/format.h>

#include <limits>

namespace fairwind {
namespace {

using nlohmann::json;

// Only integer tokens count as whole numbers; nlohmann keeps them apart from
// fractions and from integers too large for 64 bits (which it reads as floats).
template <typename T>
std::expected<T, std::string> whole(const json& value, std::string_view expected) {
  if (!value.is_number_integer()) return std::unexpected(std::string(expected));
  // A value stored as unsigned is compared against T's max with no sign change, so for int32_t the
  // value 2147483648 is refused.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(std::string(expected));
    return static_cast<T>(n);
  }
  const auto n = value.get<std::int64_t>();
  if constexpr (std::is_unsigned_v<T>) {
    // Refused before the cast below, which would turn -1 into 18446744073709551615 and pass the
    // max check when T is uint64_t.
    if (n < 0) return std::unexpected(std::string(expected));
    if (static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) return std::unexpected(std::string(expected));
  } else {
    // For int64_t itself both comparisons always hold.
    if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
      return std::unexpected(std::string(expected));
  }
  return static_cast<T>(n);
}

}  // namespace

std::expected<std::string, std::string> ArgReader<std::string>::read(const json& value) {
  // No coercion: the number 5 is refused, not read as "5".
  if (!value.is_string()) return std::unexpected("expected a text");
  return value.get<std::string>();
}

std::expected<bool, std::string> ArgReader<bool>::read(const json& value) {
  if (!value.is_boolean()) return std::unexpected("expected true or false");
  return value.get<bool>();
}

std::expected<std::uint32_t, std::string> ArgReader<std::uint32_t>::read(const json& value) {
  return whole<std::uint32_t>(value, "expected a whole number from 0 to 4294967295");
}

std::expected<std::int32_t, std::string> ArgReader<std::int32_t>::read(const json& value) {
  return whole<std::int32_t>(value, "expected a whole number from -2147483648 to 2147483647");
}

std::expected<std::uint64_t, std::string> ArgReader<std::uint64_t>::read(const json& value) {
  return whole<std::uint64_t>(value, "expected a whole number from 0 to 18446744073709551615");
}

std::expected<std::int64_t, std::string> ArgReader<std::int64_t>::read(const json& value) {
  return whole<std::int64_t>(value, "expected a whole number from -9223372036854775808 to 9223372036854775807");
}

std::expected<double, std::string> ArgReader<double>::read(const json& value) {
  // Integer and fractional tokens are both accepted and converted to double.
  if (!value.is_number()) return std::unexpected("expected a number");
  return value.get<double>();
}

RecordReader::RecordReader(const json& value) : value_(value) {
  // Setting the error here makes every later read return its default and makes finish report this
  // error.
  if (!value_.is_object()) error_ = "expected an object";
}

// Reached only for objects, since any earlier error, including a non-object value, skips the read.
const json* RecordReader::find(std::string_view key) const {
  const auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

void RecordReader::fail(std::string_view key, std::string_view why) {
  // Only the first failure is kept, for example field "id": expected a text, and later ones are
  // dropped.
  if (!error_) error_ = fmt::format("field \"{}\": {}", key, why);
}

void RecordReader::missing(std::string_view key) {
  if (!error_) error_ = fmt::format("field \"{}\" is missing", key);
}

std::string missing_argument_error(std::string_view command, std::string_view key) {
  // For example: command plugin:event|listen: argument "handler" is missing.
  return fmt::format("command {}: argument \"{}\" is missing", command, key);
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view why) {
  return fmt::format("command {}: argument \"{}\" is invalid: {}", command, key, why);
}

}  // namespace fairwind
