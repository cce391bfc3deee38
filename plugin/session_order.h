#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace tavrel {

// The order in which session calls (start, restart, stop, and the stop of a session that ended by
// itself) reach the engine or the service: each takes a ticket when it is made, and a start waits
// until every call made before it is done with the engine, so a start never lands before an
// earlier stop and is never torn down by it.
class SessionCallOrder {
  struct State;

 public:
  // One call's place. Dropping the last share (the worker's end, or a worker that never ran) lets
  // the later calls go.
  class Ticket {
   public:
    Ticket(std::shared_ptr<State> state, uint64_t number);
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    // Blocks until every ticket taken before this one has been dropped.
    void WaitForEarlier() const;

   private:
    std::shared_ptr<State> state_;
    uint64_t number_;
  };

  SessionCallOrder();
  std::shared_ptr<Ticket> Take();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<uint64_t> open;
    uint64_t next = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tavrel
