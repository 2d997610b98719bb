/*
 * Feeds posted callables through a mutex-guarded queue to one thread, which post starts on first
 * use and the destructor joins once the queue has drained.
 */
#include "util/serial_worker.h"

#include <pthread.h>

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::post(std::function<void()> work) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(work));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void SerialWorker::run() {
  // Linux takes at most 15 characters here and refuses a longer name whole.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything posted is done
    auto work = std::move(queue_.front());
    queue_.pop_front();
    // Released while the work runs, so post can add more meanwhile, even from inside the work.
    lock.unlock();
    work();
    lock.lock();
  }
}
