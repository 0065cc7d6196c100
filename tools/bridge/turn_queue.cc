/*
 * Each Turn takes a ticket and blocks until serving_ equals it; its destructor passes the line to
 * the next ticket.
 */
#include "tools/bridge/turn_queue.h"

namespace fr::bridge {

TurnQueue::Turn::Turn(TurnQueue& queue) : queue_(queue) {
  std::unique_lock<std::mutex> lock(queue_.mutex_);
  const uint64_t ticket = queue_.nextTicket_++;
  queue_.changed_.wait(lock, [&] { return queue_.serving_ == ticket; });
}

TurnQueue::Turn::~Turn() {
  {
    std::lock_guard<std::mutex> lock(queue_.mutex_);
    ++queue_.serving_;
  }
  // All waiters wake because notify_one could pick a thread whose ticket is not next.
  queue_.changed_.notify_all();
}

}  // namespace fr::bridge
