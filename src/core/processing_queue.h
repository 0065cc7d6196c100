// The hand-over between the host-link thread and the core thread.
//
// A client calls exec, which posts a transaction and blocks until a worker
// has posted the result with the same transaction id. The worker takes
// transactions one at a time with pop and answers each with postResult.
// Every instance of one channel shares one process-wide store (the FIFO of
// pending transactions, the results and the callbacks), so the host link and
// the core worker each make their own instance and still meet.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>

#include "core/transaction.h"

namespace fr {

class IProcessingQueue {
 public:
  using WakeUp = std::function<void()>;
  using NotificationCallback = std::function<void(const CoreApiNotification&)>;

  // How often exec looks whether its result has come.
  static constexpr std::chrono::milliseconds kWaitPoll{20};

  // Removes the callbacks this instance registered.
  virtual ~IProcessingQueue() = default;

  // Posts t and waits, without a time limit, until its result is stored;
  // then moves the result into result. False when the post failed or no
  // result was stored at the wake-up.
  virtual bool exec(const CoreTransaction& t, CoreApiResult& result) = 0;
  // As above; progress messages for t's id go to onNotification.
  virtual bool exec(const CoreTransaction& t, CoreApiResult& result,
                    NotificationCallback onNotification) = 0;

  // Appends a copy of t to the FIFO and registers the non-empty callables
  // under t's id. An id that already has a callable keeps the old one.
  virtual bool post(const CoreTransaction& t, WakeUp wakeUp,
                    NotificationCallback onNotification) = 0;

  // Moves the oldest pending transaction into out; false when none is pending.
  virtual bool pop(CoreTransaction& out) = 0;
  // As above, returning the transaction (empty when none); *found, when
  // given, tells which.
  virtual CoreTransaction pop(bool* found) = 0;

  // Stores the result under its id, replacing an earlier one, and wakes the
  // waiter. A result with id 0 is refused: nothing is stored, nobody woken.
  virtual bool postResult(const CoreApiResult& result) = 0;

  virtual bool hasResult(uint32_t id) = 0;

  // Removes and returns the result for id together with the id's callbacks;
  // an empty result (code 255) when there is none. *found, when given, tells
  // which.
  virtual CoreApiResult takeResult(uint32_t id, bool* found) = 0;

  // Number of pending transactions.
  virtual size_t size() = 0;

  // Calls the notification callable registered for n's id, if any, and
  // tells whether there was one. The callable runs under the results lock
  // and must not call back into the queue.
  virtual bool notify(const CoreApiNotification& n) = 0;
};

// The queue of one channel. The store of each channel is created on first
// use and lives until the process ends. An instance remembers the ids for
// which it registered callbacks, and is meant to be used by one thread.
//
// Only channel 1 is instantiated (in processing_queue.cc); another channel
// needs its own explicit instantiation there.
template <int Channel>
class ProcessingQueue : public IProcessingQueue {
 public:
  ProcessingQueue() = default;
  ProcessingQueue(const ProcessingQueue&) = delete;
  ProcessingQueue& operator=(const ProcessingQueue&) = delete;
  ~ProcessingQueue() override;

  bool exec(const CoreTransaction& t, CoreApiResult& result) override;
  bool exec(const CoreTransaction& t, CoreApiResult& result,
            NotificationCallback onNotification) override;
  bool post(const CoreTransaction& t, WakeUp wakeUp, NotificationCallback onNotification) override;
  bool pop(CoreTransaction& out) override;
  CoreTransaction pop(bool* found) override;
  bool postResult(const CoreApiResult& result) override;
  bool hasResult(uint32_t id) override;
  CoreApiResult takeResult(uint32_t id, bool* found) override;
  size_t size() override;
  bool notify(const CoreApiNotification& n) override;

  // Empties this channel's store: FIFO, results and callbacks. For tests.
  static void resetStore();

 private:
  std::set<uint32_t> ids_;
};

extern template class ProcessingQueue<1>;

// The queue between the host link and the core worker.
class CoreQueue : public ProcessingQueue<1> {};

}  // namespace fr
