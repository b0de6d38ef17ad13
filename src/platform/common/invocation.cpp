/*
 * Gives each command invocation a shared reply slot that passes one answer to its sink: the first
 * resolve, reject or answer wins, and when the last owner of the slot lets go without an answer,
 * the sink gets an error naming the command.
 */
#include <atomic>
#include <utility>

#include "platform/shell.hpp"

namespace fairwind {

struct Invocation::Reply {
  std::string name;
  AnswerSink sink;
  std::atomic<bool> answered{false};

  void send(Answer answer) {
    // The atomic exchange makes the first sender win even across threads; any later answer is
    // dropped.
    if (answered.exchange(true)) return;
    if (sink) sink(std::move(answer));
  }

  ~Reply() {
    if (!answered.load()) send(std::unexpected("command " + name + " ended without an answer"));
  }
};

Invocation::Invocation(std::string name_, nlohmann::json payload_, AnswerSink sink)
    : name(std::move(name_)), payload(std::move(payload_)), reply_(std::make_shared<Reply>()) {
  reply_->name = name;
  reply_->sink = std::move(sink);
}

void Invocation::answer(Answer answer) const {
  if (reply_) reply_->send(std::move(answer));
}

void Invocation::resolve(nlohmann::json value) const { answer(std::move(value)); }

void Invocation::reject(std::string error) const { answer(std::unexpected(std::move(error))); }

bool Invocation::answered() const { return reply_ && reply_->answered.load(); }

}  // namespace fairwind
