// One conversation on the line at a time, in the order the requests came:
// a plain mutex lets any waiter in next, so a request could wait behind
// later ones without end; tickets keep arrival order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace fr::bridge {

class TurnQueue {
 public:
  // Holds the line for one request, from construction to destruction.
  class Turn {
   public:
    explicit Turn(TurnQueue& queue);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    TurnQueue& queue_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t nextTicket_ = 0;
  uint64_t serving_ = 0;
};

}  // namespace fr::bridge
