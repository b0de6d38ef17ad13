// The end-of-game statistics request; the block's reader lives with the
// end-of-game step.
#include "lcu/connector.hpp"
#include "lcu/eog_stats.hpp"
#include "log/log.hpp"

namespace fairwind {

std::optional<EogStatsBlock> get_eog_stats_block(const LcuConnector& connector) {
  const auto request = authorised_lcu_request(connector, HttpRequest::get("/lol-end-of-game/v1/eog-stats-block"));
  if (!request) return std::nullopt;
  const auto response = connector.lcu_client.send(*request);
  if (!response) return std::nullopt;
  if (!is_success(response->status)) {
    // The client answers 404 until the statistics are ready, which the
    // end-of-game step waits for: only another answer is worth a warning.
    log::log(response->status == 404 ? log::Level::Debug : log::Level::Warn, kConnectorTarget,
             "eog-stats-block: status={}", status_text(response->status));
    return std::nullopt;
  }
  auto block = parse_eog_stats_block(response->body);
  if (!block) return std::nullopt;
  return std::move(*block);
}

}  // namespace fairwind
