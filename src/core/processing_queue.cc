#include "core/processing_queue.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace fr {
namespace {

// What every instance of one channel shares. The FIFO lock guards the FIFO;
// the results lock guards the results and every access to the two callback
// maps. The two are never held together.
struct QueueStore {
  std::mutex fifoMutex;
  std::deque<CoreTransaction> fifo;

  std::mutex resultsMutex;
  std::map<uint32_t, CoreApiResult> results;
  std::map<uint32_t, IProcessingQueue::WakeUp> wakeUps;
  std::map<uint32_t, IProcessingQueue::NotificationCallback> notifications;
};

template <int Channel>
QueueStore& channelStore() {
  // Never destroyed, so that a thread still running at exit never meets a
  // destroyed lock.
  static QueueStore* const store = new QueueStore;
  return *store;
}

}  // namespace

template <int Channel>
ProcessingQueue<Channel>::~ProcessingQueue() {
  QueueStore& s = channelStore<Channel>();
  std::lock_guard<std::mutex> lock(s.resultsMutex);
  for (uint32_t id : ids_) {
    s.wakeUps.erase(id);
    s.notifications.erase(id);
  }
}

template <int Channel>
bool ProcessingQueue<Channel>::exec(const CoreTransaction& t, CoreApiResult& result) {
  return exec(t, result, NotificationCallback());
}

template <int Channel>
bool ProcessingQueue<Channel>::exec(const CoreTransaction& t, CoreApiResult& result,
                                    NotificationCallback onNotification) {
  // The flag is shared with the wake-up callable rather than living on this
  // stack frame: the callable stays registered if this call returns early.
  auto done = std::make_shared<std::atomic<bool>>(false);
  if (!post(
          t, [done] { done->store(true); }, std::move(onNotification)))
    return false;
  while (!done->load()) std::this_thread::sleep_for(IProcessingQueue::kWaitPoll);
  if (!hasResult(t.id())) return false;
  result = takeResult(t.id(), nullptr);
  return true;
}

template <int Channel>
bool ProcessingQueue<Channel>::post(const CoreTransaction& t, WakeUp wakeUp,
                                    NotificationCallback onNotification) {
  QueueStore& s = channelStore<Channel>();
  if (wakeUp || onNotification) {
    ids_.insert(t.id());
    // Registered before the append, so a worker cannot answer the
    // transaction before its wake-up exists.
    std::lock_guard<std::mutex> lock(s.resultsMutex);
    if (wakeUp) s.wakeUps.try_emplace(t.id(), std::move(wakeUp));
    if (onNotification) s.notifications.try_emplace(t.id(), std::move(onNotification));
  }
  std::lock_guard<std::mutex> lock(s.fifoMutex);
  s.fifo.push_back(t);
  return true;
}

template <int Channel>
bool ProcessingQueue<Channel>::pop(CoreTransaction& out) {
  QueueStore& s = channelStore<Channel>();
  std::lock_guard<std::mutex> lock(s.fifoMutex);
  if (s.fifo.empty()) return false;
  out = std::move(s.fifo.front());
  s.fifo.pop_front();
  return true;
}

template <int Channel>
CoreTransaction ProcessingQueue<Channel>::pop(bool* found) {
  CoreTransaction t;
  bool popped = pop(t);
  if (found != nullptr) *found = popped;
  return t;
}

template <int Channel>
bool ProcessingQueue<Channel>::postResult(const CoreApiResult& result) {
  if (result.id() == 0) return false;
  QueueStore& s = channelStore<Channel>();
  WakeUp wakeUp;
  {
    std::lock_guard<std::mutex> lock(s.resultsMutex);
    s.results.insert_or_assign(result.id(), result);
    auto it = s.wakeUps.find(result.id());
    if (it != s.wakeUps.end()) wakeUp = it->second;
  }
  if (wakeUp) wakeUp();
  return true;
}

template <int Channel>
bool ProcessingQueue<Channel>::hasResult(uint32_t id) {
  QueueStore& s = channelStore<Channel>();
  std::lock_guard<std::mutex> lock(s.resultsMutex);
  return s.results.count(id) != 0;
}

template <int Channel>
CoreApiResult ProcessingQueue<Channel>::takeResult(uint32_t id, bool* found) {
  ids_.erase(id);
  QueueStore& s = channelStore<Channel>();
  CoreApiResult value;
  bool present = false;
  {
    std::lock_guard<std::mutex> lock(s.resultsMutex);
    auto it = s.results.find(id);
    present = id != 0 && it != s.results.end();
    if (present) value = std::move(it->second);
    s.results.erase(id);
    s.wakeUps.erase(id);
    s.notifications.erase(id);
  }
  if (found != nullptr) *found = present;
  return value;
}

template <int Channel>
size_t ProcessingQueue<Channel>::size() {
  QueueStore& s = channelStore<Channel>();
  std::lock_guard<std::mutex> lock(s.fifoMutex);
  return s.fifo.size();
}

template <int Channel>
bool ProcessingQueue<Channel>::notify(const CoreApiNotification& n) {
  if (n.id() == 0) return false;
  QueueStore& s = channelStore<Channel>();
  std::lock_guard<std::mutex> lock(s.resultsMutex);
  auto it = s.notifications.find(n.id());
  if (it == s.notifications.end()) return false;
  it->second(n);
  return true;
}

template <int Channel>
void ProcessingQueue<Channel>::resetStore() {
  QueueStore& s = channelStore<Channel>();
  {
    std::lock_guard<std::mutex> lock(s.fifoMutex);
    s.fifo.clear();
  }
  std::lock_guard<std::mutex> lock(s.resultsMutex);
  s.results.clear();
  s.wakeUps.clear();
  s.notifications.clear();
}

template class ProcessingQueue<1>;

}  // namespace fr
