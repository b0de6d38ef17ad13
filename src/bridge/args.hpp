// Taking a command's arguments from the payload of an invocation. A page
// sends JSON; a command declares the type of each argument, and a value of
// another shape is refused before the command's body runs. Whole numbers must
// be written as JSON integers: 3.0 and 1e3 are fractions here, even though
// they equal whole numbers.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fairwind {

// Reads a value of type T from JSON; the error names what was expected. Command
// modules specialise it for their request records (see RecordReader).
template <typename T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
  [[nodiscard]] static std::expected<std::string, std::string> read(const nlohmann::json& value);
};
template <>
struct ArgReader<bool> {
  [[nodiscard]] static std::expected<bool, std::string> read(const nlohmann::json& value);
};
template <>
struct ArgReader<std::uint32_t> {
  [[nodiscard]] static std::expected<std::uint32_t, std::string> read(const nlohmann::json& value);
};
template <>
struct ArgReader<std::int32_t> {
  [[nodiscard]] static std::expected<std::int32_t, std::string> read(const nlohmann::json& value);
};
template <>
struct ArgReader<std::uint64_t> {
  [[nodiscard]] static std::expected<std::uint64_t, std::string> read(const nlohmann::json& value);
};
template <>
struct ArgReader<std::int64_t> {
  [[nodiscard]] static std::expected<std::int64_t, std::string> read(const nlohmann::json& value);
};
template <>
struct ArgReader<double> {
  [[nodiscard]] static std::expected<double, std::string> read(const nlohmann::json& value);
};

template <typename T>
struct ArgReader<std::vector<T>> {
  [[nodiscard]] static std::expected<std::vector<T>, std::string> read(const nlohmann::json& value) {
    if (!value.is_array()) return std::unexpected("expected a list");
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto item = ArgReader<T>::read(value[i]);
      if (!item) return std::unexpected("item " + std::to_string(i) + ": " + item.error());
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// An optional value may be absent or null.
template <typename T>
struct ArgReader<std::optional<T>> {
  [[nodiscard]] static std::expected<std::optional<T>, std::string> read(const nlohmann::json& value) {
    if (value.is_null()) return std::optional<T>{};
    auto inner = ArgReader<T>::read(value);
    if (!inner) return std::unexpected(inner.error());
    return std::optional<T>(std::move(*inner));
  }
};

// Reads the fields of a request record by their camelCase keys. The first
// field that cannot be read is remembered and later reads are skipped; members
// the record does not know are ignored.
class RecordReader {
 public:
  explicit RecordReader(const nlohmann::json& value);

  template <typename T>
  T required(std::string_view key) {
    if (error_) return T{};
    const auto* member = find(key);
    if (member == nullptr) {
      missing(key);
      return T{};
    }
    return take<T>(key, *member);
  }

  template <typename T>
  std::optional<T> optional(std::string_view key) {
    if (error_) return std::nullopt;
    const auto* member = find(key);
    if (member == nullptr || member->is_null()) return std::nullopt;
    return take<T>(key, *member);
  }

  // The record when every field was read, else the first error.
  template <typename R>
  [[nodiscard]] std::expected<R, std::string> finish(R record) const {
    if (error_) return std::unexpected(*error_);
    return record;
  }

 private:
  const nlohmann::json* find(std::string_view key) const;
  void fail(std::string_view key, std::string_view why);
  void missing(std::string_view key);

  template <typename T>
  T take(std::string_view key, const nlohmann::json& member) {
    auto value = ArgReader<T>::read(member);
    if (!value) {
      fail(key, value.error());
      return T{};
    }
    return std::move(*value);
  }

  const nlohmann::json& value_;
  std::optional<std::string> error_;
};

// The texts of argument errors: they name the command and the argument key.
std::string argument_error(std::string_view command, std::string_view key, std::string_view why);
std::string missing_argument_error(std::string_view command, std::string_view key);

// Takes the payload member `key` as a T; an absent member, or one that is not
// a T, is an argument error. A payload that is not an object has no members.
template <typename T>
[[nodiscard]] std::expected<T, std::string> take_arg(std::string_view command, const nlohmann::json& payload,
                                                     std::string_view key) {
  if (!payload.is_object()) return std::unexpected(missing_argument_error(command, key));
  const auto it = payload.find(key);
  if (it == payload.end()) return std::unexpected(missing_argument_error(command, key));
  auto value = ArgReader<T>::read(*it);
  if (!value) return std::unexpected(argument_error(command, key, value.error()));
  return std::move(*value);
}

}  // namespace fairwind
