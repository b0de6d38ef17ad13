/*
 * Builds the object's text in out_, which starts as "{". Every member goes through key, which adds
 * a comma only once something follows the brace. finish closes the brace and moves the text out,
 * leaving the writer spent.
 */
#include "json/object_writer.hpp"

#include "json/writer.hpp"

namespace fairwind::json {

void ObjectWriter::key(std::string_view name) {
  if (out_.size() > 1) out_.push_back(',');
  append_string(out_, name);
  out_.push_back(':');
}

ObjectWriter& ObjectWriter::text(std::string_view key_name, std::string_view value) {
  key(key_name);
  append_string(out_, value);
  return *this;
}

ObjectWriter& ObjectWriter::optional_text(std::string_view key_name, const std::optional<std::string>& value) {
  // An absent text is written as the literal null rather than skipped, so the member is still
  // present in the object.
  if (!value) return raw(key_name, "null");
  return text(key_name, *value);
}

ObjectWriter& ObjectWriter::boolean(std::string_view key_name, bool value) {
  return raw(key_name, value ? "true" : "false");
}

ObjectWriter& ObjectWriter::integer(std::string_view key_name, std::int64_t value) {
  return raw(key_name, std::to_string(value));
}

ObjectWriter& ObjectWriter::optional_integer(std::string_view key_name, const std::optional<std::uint64_t>& value) {
  return raw(key_name, value ? std::to_string(*value) : "null");
}

ObjectWriter& ObjectWriter::raw(std::string_view key_name, std::string_view json_text) {
  key(key_name);
  out_ += json_text;
  return *this;
}

std::string ObjectWriter::finish() {
  out_.push_back('}');
  return std::move(out_);
}

}  // namespace fairwind::json
