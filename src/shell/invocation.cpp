/*
 * Implements the reply that all copies of one Invocation share. Its atomic flag lets only the
 * first answer through, and its destructor rejects a call still unanswered when the last copy
 * goes. Text answers reach the text sink unchanged, or are parsed and sent as values when there is
 * none.
 */
#include <atomic>
#include <utility>

#include "shell/shell.hpp"

namespace fairwind {

struct Invocation::Reply {
  std::string name;
  AnswerSink sink;
  AnswerTextSink text_sink;
  std::atomic<bool> answered{false};

  void send(Answer answer) {
    // exchange marks the reply answered and returns the earlier flag, so only one of two racing
    // answers reaches the sink.
    if (answered.exchange(true)) return;
    if (sink) sink(std::move(answer));
  }

  void send_text(std::string text) {
    if (!text_sink) {
      // The program's own writer wrote the text, so it parses.
      send(nlohmann::json::parse(text, nullptr, false));
      return;
    }
    if (answered.exchange(true)) return;
    text_sink(std::move(text));
  }

  ~Reply() {
    if (!answered.load()) send(std::unexpected("command " + name + " ended without an answer"));
  }
};

Invocation::Invocation(std::string name_, nlohmann::json payload_, AnswerSink sink, AnswerTextSink text_sink)
    : name(std::move(name_)), payload(std::move(payload_)), reply_(std::make_shared<Reply>()) {
  reply_->name = name;
  reply_->sink = std::move(sink);
  reply_->text_sink = std::move(text_sink);
}

void Invocation::answer(Answer answer) const {
  if (reply_) reply_->send(std::move(answer));
}

void Invocation::resolve(nlohmann::json value) const { answer(std::move(value)); }

// A default-constructed Invocation has no reply, so its answers are dropped and answered() stays
// false.
void Invocation::resolve_text(std::string json_text) const {
  if (reply_) reply_->send_text(std::move(json_text));
}

void Invocation::reject(std::string error) const { answer(std::unexpected(std::move(error))); }

bool Invocation::answered() const { return reply_ && reply_->answered.load(); }

}  // namespace fairwind
