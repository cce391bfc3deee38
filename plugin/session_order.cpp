/*
 * Numbers tickets in call order and keeps the numbers still open in a set. Destroying a ticket
 * erases its number and wakes waiters. WaitForEarlier returns once its own number is the smallest
 * one open.
 */
#include "plugin/session_order.h"

namespace tavrel {

SessionCallOrder::SessionCallOrder() : state_(std::make_shared<State>()) {}

std::shared_ptr<SessionCallOrder::Ticket> SessionCallOrder::Take() {
  uint64_t number = 0;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Numbers rise in Take order. For example, ticket 2 waits until tickets 0 and 1 are erased.
    number = state_->next++;
    state_->open.insert(number);
  }
  // Each ticket shares State, so the state outlives the SessionCallOrder while tickets remain.
  return std::make_shared<Ticket>(state_, number);
}

SessionCallOrder::Ticket::Ticket(std::shared_ptr<State> state, uint64_t number)
    : state_(std::move(state)), number_(number) {}

SessionCallOrder::Ticket::~Ticket() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->open.erase(number_);
  state_->changed.notify_all();
}

void SessionCallOrder::Ticket::WaitForEarlier() const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The set is not empty here, because this ticket's number stays in it until the ticket's
  // destructor runs.
  state_->changed.wait(lock, [&] { return *state_->open.begin() == number_; });
}

}  // namespace tavrel
