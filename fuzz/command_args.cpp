// Arguments of page commands: a JSON payload read as each argument type and
// as a request record.
#include "bridge/args.hpp"
#include "fuzz_input.hpp"
#include "json/bounded_parse.hpp"
#include "plugins/plugin_args.hpp"

namespace {

// A record with a required string, an optional count and a required list, so the record reader
// meets each kind of field.
struct Sample {
  std::string id;
  std::optional<std::uint32_t> best_of;
  std::vector<std::int64_t> values;
};

// Reads the value as T directly and through take_arg with a fixed command and key name, and drops
// both results.
template <typename T>
void read_as(const nlohmann::json& value) {
  (void)fairwind::ArgReader<T>::read(value);
  (void)fairwind::take_arg<T>("fuzz", value, "key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A payload that the bounded parser refuses is no argument at all, so the input ends here.
  const auto payload = fairwind::parse_json_bounded_or_discard(fairwind::fuzz::text_of(data, size));
  if (payload.is_discarded()) return 0;
  read_as<std::string>(payload);
  read_as<bool>(payload);
  read_as<std::uint32_t>(payload);
  read_as<std::int32_t>(payload);
  read_as<std::uint64_t>(payload);
  read_as<std::int64_t>(payload);
  read_as<double>(payload);
  read_as<std::vector<std::optional<std::string>>>(payload);
  (void)fairwind::plugin_args::optional<std::uint32_t>("fuzz", payload, "flags");
  // One reader serves all three fields in turn, and finish gets the record whatever the earlier
  // reads gave, so a missing or mistyped field is just one more outcome.
  fairwind::RecordReader reader(payload);
  Sample sample;
  sample.id = reader.required<std::string>("id");
  sample.best_of = reader.optional<std::uint32_t>("bestOf");
  sample.values = reader.required<std::vector<std::int64_t>>("values");
  (void)reader.finish(std::move(sample));
  return 0;
}
