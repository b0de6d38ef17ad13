/*
 * Builds a JsonNode tree from nlohmann's SAX events. TreeBuilder keeps a stack of containers still
 * open, adds each finished value to the innermost one or makes it the root, and keeps the first
 * error text for read_json_strict. find_record_members picks a record's members out of a finished
 * object or array, and to_nlohmann_json rebuilds the DOM recursively.
 */
#include "json/strict_reader.hpp"

#include <algorithm>
#include <cmath>

namespace fairwind {

namespace {

JsonNode node_of(JsonNode::Kind kind) {
  JsonNode node;
  node.kind = kind;
  return node;
}

class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return add(JsonNode{}); }
  bool boolean(bool value) override {
    JsonNode node = node_of(JsonNode::Kind::boolean);
    node.boolean = value;
    return add(std::move(node));
  }
  bool number_integer(number_integer_t value) override {
    JsonNode node = node_of(JsonNode::Kind::signed_integer);
    node.signed_integer = value;
    return add(std::move(node));
  }
  bool number_unsigned(number_unsigned_t value) override {
    JsonNode node = node_of(JsonNode::Kind::unsigned_integer);
    node.unsigned_integer = value;
    return add(std::move(node));
  }
  bool number_float(number_float_t value, const string_t&) override {
    // Returning false stops the parse, so the tree never holds a non-finite float.
    if (!std::isfinite(value)) return fail("number out of range");
    JsonNode node = node_of(JsonNode::Kind::floating);
    node.floating = value;
    return add(std::move(node));
  }
  bool string(string_t& value) override {
    JsonNode node = node_of(JsonNode::Kind::string);
    node.text = std::move(value);
    return add(std::move(node));
  }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }
  bool start_object(std::size_t) override { return open(JsonNode::Kind::object); }
  bool key(string_t& value) override {
    open_.back().keys.push_back(std::move(value));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonNode::Kind::array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    return fail(error.what());
  }

  JsonNode take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string text) {
    // Only the first failure's text is kept, so a later call cannot replace the cause that stopped
    // the parse.
    if (error_.empty()) error_ = std::move(text);
    return false;
  }
  bool open(JsonNode::Kind kind) {
    // The stack counts containers already open, so with the bound of 256 the 257th nested bracket
    // is refused before its node is pushed.
    if (open_.size() >= kMaxJsonNesting) return fail(JsonTooDeep().what());
    open_.push_back(node_of(kind));
    return true;
  }
  bool close() {
    // The finished container is popped before add, so add appends it to its parent, or makes it
    // the root when it was the outermost.
    JsonNode node = std::move(open_.back());
    open_.pop_back();
    return add(std::move(node));
  }
  // An object's key arrives before its value, so both lists grow in step.
  bool add(JsonNode node) {
    if (open_.empty()) {
      root_ = std::move(node);
    } else {
      open_.back().elements.push_back(std::move(node));
    }
    return true;
  }

  std::vector<JsonNode> open_;
  JsonNode root_;
  std::string error_;
};

}  // namespace

// Other kinds give 0.0. A large integer may lose precision: 2^53 + 1 becomes 2^53.
double JsonNode::number() const {
  switch (kind) {
    case Kind::signed_integer: return static_cast<double>(signed_integer);
    case Kind::unsigned_integer: return static_cast<double>(unsigned_integer);
    case Kind::floating: return floating;
    default: return 0.0;
  }
}

const char* JsonNode::type_name() const {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return "boolean";
    case Kind::signed_integer:
    case Kind::unsigned_integer:
    case Kind::floating: return "number";
    case Kind::string: return "string";
    case Kind::array: return "array";
    case Kind::object: return "object";
  }
  return "null";
}

std::expected<JsonNode, std::string> read_json_strict(std::string_view text) {
  TreeBuilder builder;
  // sax_parse reads the whole text as one value and returns false on the builder's first refusal
  // or on a syntax error.
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder))
    return std::unexpected(builder.error().empty() ? "invalid JSON" : builder.error());
  return builder.take_root();
}

std::expected<void, RecordError> find_record_members(const JsonNode& node, std::span<const std::string_view> names,
                                                     std::size_t positional, DuplicateMembers duplicates,
                                                     std::span<const JsonNode*> found) {
  // Every slot starts null, so a member that never appears stays null for the caller. found is
  // indexed by both names and position without a check, so it needs at least as many slots as
  // either.
  std::ranges::fill(found, nullptr);
  if (node.kind == JsonNode::Kind::object) {
    // Keys are matched in text order, so with keep_last a repeated member ends pointing at its
    // last occurrence. With refuse, the second occurrence fails, naming the member. Unlisted keys
    // are never matched, so their repeats pass.
    for (std::size_t m = 0; m < node.keys.size(); ++m) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (node.keys[m] != names[i]) continue;
        if (found[i] != nullptr && duplicates == DuplicateMembers::refuse)
          return std::unexpected(RecordError{RecordError::Kind::duplicate, 0, names[i]});
        found[i] = &node.elements[m];
      }
    }
    return {};
  }
  if (node.kind == JsonNode::Kind::array) {
    // For a record of three declared members, [1,2] fails with wrong_length and length 2. Names
    // beyond positional stay null for arrays.
    if (node.elements.size() != positional)
      return std::unexpected(RecordError{RecordError::Kind::wrong_length, node.elements.size(), {}});
    for (std::size_t i = 0; i < positional; ++i) found[i] = &node.elements[i];
    return {};
  }
  // A scalar or null fails as not_a_record.
  return std::unexpected(RecordError{});
}

nlohmann::json to_nlohmann_json(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::null: return nullptr;
    case JsonNode::Kind::boolean: return node.boolean;
    case JsonNode::Kind::signed_integer: return node.signed_integer;
    case JsonNode::Kind::unsigned_integer: return node.unsigned_integer;
    case JsonNode::Kind::floating: return node.floating;
    case JsonNode::Kind::string: return node.text;
    case JsonNode::Kind::array: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& element : node.elements) out.push_back(to_nlohmann_json(element));
      return out;
    }
    case JsonNode::Kind::object: {
      nlohmann::json out = nlohmann::json::object();
      // operator[] assigns over an earlier entry of the same key, so a repeated member keeps its
      // last value.
      for (std::size_t m = 0; m < node.keys.size(); ++m) out[node.keys[m]] = to_nlohmann_json(node.elements[m]);
      return out;
    }
  }
  return nullptr;
}

}  // namespace fairwind
